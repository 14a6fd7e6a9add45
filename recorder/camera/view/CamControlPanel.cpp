/*
 * Builds the panel's fifteen tool buttons from one table, one button per entry, laid left to right
 * in table order. Each button's icon is a 16 x 16 picture drawn here from the entry's glyph kind
 * and number, and its tool tip is the entry's hint. A click reports the button's table index
 * through OnButton, and the pointer leaving the panel is reported through OnLeave. The panel
 * starts hidden.
 */
#include "recorder/camera/view/CamControlPanel.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace norvista {

namespace {

// Each kind selects one drawing branch in DrawGlyph.
enum class TGlyph { ZoomIn, ZoomOut, Left, Up, Centre, Down, Right, OutOn, OutOff, Preset };

struct TButtonDef {
  const char* resource;  // the name the button's picture goes by
  TGlyph glyph;
  const char* hint;
  int number;  // the digit drawn on output and preset buttons
};

// An entry's position is its button index, the value OnButton receives and Hint looks up. The two
// outputs share one resource name per state and differ only by number.
constexpr std::array<TButtonDef, TCamControlPanel::kButtonCount> kButtons = {{
    {"ZOOMINBTN", TGlyph::ZoomIn, "Увеличить (Ctrl +)", 0},
    {"ZOOMOUTBTN", TGlyph::ZoomOut, "Уменьшить (Ctrl -)", 0},
    {"MOVELEFTBTN", TGlyph::Left, "Поворот влево (Ctrl Стрелка влево)", 0},
    {"MOVEUPBTN", TGlyph::Up, "Поворот вверх (Ctrl Стрелка вверх)", 0},
    {"MOVECENTERBTN", TGlyph::Centre, "Центр", 0},
    {"MOVEDOWNBTN", TGlyph::Down, "Поворот вниз (Ctrl Стрелка вниз)", 0},
    {"MOVERIGHTBTN", TGlyph::Right, "Поворот вправо (Ctrl Стрелка вправо)", 0},
    {"ENABLEOUTBTN", TGlyph::OutOn, "Включить выход 1", 1},
    {"ENABLEOUTBTN", TGlyph::OutOn, "Включить выход 2", 2},
    {"DISABLEOUTBTN", TGlyph::OutOff, "Выключить выход 1", 1},
    {"DISABLEOUTBTN", TGlyph::OutOff, "Выключить выход 2", 2},
    {"PRESET1BTN", TGlyph::Preset, "Команда 1", 1},
    {"PRESET2BTN", TGlyph::Preset, "Команда 2", 2},
    {"PRESET3BTN", TGlyph::Preset, "Команда 3", 3},
    {"PRESET4BTN", TGlyph::Preset, "Команда 4", 4},
}};

// A 16 x 16 glyph in dark grey on transparent.
QPixmap DrawGlyph(const TButtonDef& def) {
  // A new QPixmap's contents are undefined, so it is cleared before any drawing.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor ink(40, 40, 40);
  p.setPen(QPen(ink, 1.6));
  auto arrow = [&](QPointF a, QPointF b, QPointF c) {
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    p.fillPath(path, ink);
  };
  // The horizontal bar is drawn for both zoom kinds; only zoom in adds the vertical one, making a
  // plus.
  auto magnifier = [&](bool plus) {
    p.drawEllipse(QRectF(2, 2, 9, 9));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
    p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
    if (plus) p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
  };
  // Draws the number in the bottom-right corner, over the shape drawn before it.
  auto digit = [&](int n, const QColor& colour) {
    QFont font = p.font();
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignRight | Qt::AlignBottom, QString::number(n));
  };
  switch (def.glyph) {
    case TGlyph::ZoomIn:
      magnifier(true);
      break;
    case TGlyph::ZoomOut:
      magnifier(false);
      break;
    case TGlyph::Left:
      arrow({3, 8}, {12, 3}, {12, 13});
      break;
    case TGlyph::Right:
      arrow({13, 8}, {4, 3}, {4, 13});
      break;
    case TGlyph::Up:
      arrow({8, 3}, {3, 12}, {13, 12});
      break;
    case TGlyph::Down:
      arrow({8, 13}, {3, 4}, {13, 4});
      break;
    case TGlyph::Centre:
      p.drawEllipse(QRectF(3, 3, 10, 10));
      // The brush is set only after the outer circle, so the ring stays hollow and only the small
      // centre dot is filled.
      p.setBrush(ink);
      p.drawEllipse(QRectF(6.5, 6.5, 3, 3));
      break;
    case TGlyph::OutOn:
      p.setBrush(QColor(0, 170, 0));
      p.drawEllipse(QRectF(1, 1, 9, 9));
      digit(def.number, ink);
      break;
    case TGlyph::OutOff:
      p.setPen(QPen(QColor(190, 0, 0), 1.6));
      p.drawEllipse(QRectF(1, 1, 9, 9));
      p.drawLine(QPointF(2.5, 2.5), QPointF(8.5, 8.5));
      digit(def.number, ink);
      break;
    case TGlyph::Preset:
      p.drawRect(QRectF(1.5, 3.5, 9, 7));
      p.drawEllipse(QRectF(4, 5, 4, 4));
      digit(def.number, ink);
      break;
  }
  return pixmap;
}

}  // namespace

TCamControlPanel::TCamControlPanel(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  for (int i = 0; i < kButtonCount; ++i) {
    const TButtonDef& def = kButtons[static_cast<size_t>(i)];
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(def.resource));
    // Button i starts at x = 21 * i, so button 14 starts at x = 294 and the row ends at 315.
    button->setGeometry(kButtonSize * i, 0, kButtonSize, kButtonSize);
    button->setIcon(QIcon(DrawGlyph(def)));
    button->setToolTip(QString::fromUtf8(def.hint));
    button->setAutoRaise(false);
    // The camera's window keeps the keyboard focus.
    button->setFocusPolicy(Qt::NoFocus);
    // i is captured by value, so each button reports its own index; a click does nothing while
    // OnButton is empty.
    connect(button, &QToolButton::clicked, this, [this, i] {
      if (OnButton) OnButton(i);
    });
    m_buttons[static_cast<size_t>(i)] = button;
  }
  hide();
}

// at() throws std::out_of_range for an index outside 0 to 14.
const char* TCamControlPanel::Hint(int index) { return kButtons.at(static_cast<size_t>(index)).hint; }

void TCamControlPanel::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  if (OnLeave) OnLeave();
}

}  // namespace norvista
