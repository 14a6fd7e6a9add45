/*
 * Paints a grid of 7 day rows by 24 hour columns with each plan item as a coloured bar, and turns
 * left-button drags into new plan items. All geometry is recomputed from the widget size and the
 * two header sizes: CellWidth and RowHeight split the remaining space, GridRect and SnappedRect
 * build on them, and TimesOf turns x positions into fractions of a day. A press stores a clamped
 * anchor and sets m_dragging, each move updates m_last, repaints the outline, refreshes the hint
 * and raises OnDrawTimeBar, and the release adds items to the borrowed list. Hiding ends any drag.
 */
#include "recorder/app/dialogs/DVRShedulerBar.h"

#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "common/DateTimeFormat.h"

namespace norvista {
namespace {

constexpr int kDays = 7;
constexpr int kHours = 24;
// Row labels, top row first; paintEvent draws indices 5 and 6 in red.
const char* const kDayLabels[kDays] = {"Пн.", "Вт.", "Ср.", "Чт.", "Пт.", "Сб.", "Вс."};

// Rounds to the nearest integer, halves to even (the current rounding mode).
int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

TDVRShedulerBar::TDVRShedulerBar(QWidget* parent) : QWidget(parent) {
  setObjectName("DVRShedulerBar");
  // Without a pressed button, moves still arrive, and mouseMoveEvent uses them to hide the hint.
  setMouseTracking(true);
  // paintEvent covers every pixel (frame plus grid fill), so Qt need not clear the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The Qt::ToolTip flag makes the label a separate floating window; as a child of this widget it
  // is deleted with it, which is why the destructor is defaulted.
  m_hint = new QLabel(this, Qt::ToolTip);
  m_hint->setObjectName("lblShedulerHint");
  m_hint->setForegroundRole(QPalette::ToolTipText);
  m_hint->setBackgroundRole(QPalette::ToolTipBase);
  m_hint->setAutoFillBackground(true);
  m_hint->setFrameShape(QFrame::Box);
  m_hint->setMargin(2);
  m_hint->hide();
}

TDVRShedulerBar::~TDVRShedulerBar() = default;

void TDVRShedulerBar::SetShedulerItems(TShedulerItems* items) {
  m_items = items;
  update();
}

void TDVRShedulerBar::SetColumnHeaderHeight(int value) {
  m_columnHeaderHeight = value;
  update();
}

void TDVRShedulerBar::SetRowHeaderWidth(int value) {
  m_rowHeaderWidth = value;
  update();
}

// Integer division leaves spare pixels outside the grid: width 510 with header 20 gives 490 / 24 =
// 20, so 10 pixels on the right stay unused. A widget narrower than the header gives a negative
// value.
int TDVRShedulerBar::CellWidth() const { return (width() - m_rowHeaderWidth) / kHours; }

int TDVRShedulerBar::RowHeight() const { return (height() - m_columnHeaderHeight) / kDays; }

// Negative cell sizes are treated as 0, so a too-small widget gives an empty grid at the header
// corner.
TRect TDVRShedulerBar::GridRect() const {
  return TRect{m_rowHeaderWidth, m_columnHeaderHeight, m_rowHeaderWidth + kHours * std::max(0, CellWidth()),
               m_columnHeaderHeight + kDays * std::max(0, RowHeight())};
}

TRect TDVRShedulerBar::SnappedRect(QPoint a, QPoint b) const {
  const TRect grid = GridRect();
  const int rh = RowHeight();
  // With no room for cells, an empty rectangle at the grid origin, so drags add nothing.
  if (rh <= 0 || CellWidth() <= 0) return TRect{grid.left, grid.top, grid.left, grid.top};
  TRect r;
  r.left = std::clamp(std::min(a.x(), b.x()), grid.left, grid.right);
  r.right = std::clamp(std::max(a.x(), b.x()), grid.left, grid.right);
  const int y1 = std::min(a.y(), b.y());
  const int y2 = std::max(a.y(), b.y());
  // Integer division truncates towards zero, as the row of a point above
  // the grid is then row 0 (the top is limited to the grid anyway).
  r.top = std::max(m_columnHeaderHeight + (y1 - m_columnHeaderHeight) / rh * rh, m_columnHeaderHeight);
  // Ends at the bottom of the row holding y2. With header 20 and row height 30, y2 = 75 gives 20 +
  // (55 / 30 + 1) * 30 = 80; y2 = 80, exactly on a boundary, gives 110, so the row below counts.
  r.bottom = std::min(m_columnHeaderHeight + ((y2 - m_columnHeaderHeight) / rh + 1) * rh, grid.bottom);
  // When both points lie below the grid, top can pass the capped bottom (for example 290 against
  // 230); this gives a zero-height rectangle instead.
  r.top = std::min(r.top, r.bottom);
  return r;
}

std::pair<TDateTime, TDateTime> TDVRShedulerBar::TimesOf(int x1, int x2) const {
  const int cw = CellWidth();
  if (cw <= 0) return {0, kLastSecond};
  const double dayWidth = static_cast<double>(kHours * cw);
  // With header 20 and cell width 20 the day spans 480 pixels, so x1 = 140 gives 120 / 480 = 0.25,
  // which is 06:00.
  TDateTime start = (x1 - m_rowHeaderWidth) / dayWidth;
  // Four minutes is about 1.3 pixels at that width, so x1 = 21 (0.0021) snaps to 0; negative
  // values snap too.
  if (start < kSnapTime) start = 0;
  TDateTime end = (x2 - m_rowHeaderWidth) / dayWidth;
  // x2 = 500 gives exactly 1.0, which becomes 23:59:59 so the end stays within the day.
  if (1 - end < kSnapTime) end = kLastSecond;
  return {start, end};
}

QString TDVRShedulerBar::HintText(TDateTime start, TDateTime end) {
  // Regional settings are read on every call, once per mouse move.
  const TFormatSettings fs = TFormatSettings::Regional();
  return QString::fromStdString(FormatDateTime("hh:nn", start, fs) + " - " + FormatDateTime("hh:nn", end, fs));
}

QColor TDVRShedulerBar::JobColor(TJobType job) const {
  switch (job) {
    case jtDisconnect:
      // A disconnect bar takes the empty grid's own colour, so it shows as a gap.
      return palette().color(QPalette::Base);
    case jtConnect:
      return QColor(0, 128, 0);
    case jtRecord:
      return QColor(255, 0, 0);
    case jtAlarmRecord:
      return QColor(255, 255, 0);
    case jtAlarmNoRecord:
      return QColor(0, 0, 255);
    case jtRecordAndAlarm:
      return QColor(128, 128, 128);
  }
  // For values outside the listed cases.
  return palette().color(QPalette::Base);
}

TRect TDVRShedulerBar::DragRect() const {
  if (!m_dragging) return TRect{};
  // m_last may lie outside the grid; SnappedRect clamps it.
  return SnappedRect(m_anchor, m_last);
}

void TDVRShedulerBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor shadow = palette().color(QPalette::Dark);
  const QColor face = palette().color(QPalette::Button);
  const QColor window = palette().color(QPalette::Base);
  const int w = width();
  const int h = height();
  const int chh = m_columnHeaderHeight;
  const int rhw = m_rowHeaderWidth;
  const int cw = CellWidth();
  const int rh = RowHeight();

  // The control, then the grid area.
  p.setPen(shadow);
  p.setBrush(face);
  // Width and height are reduced by one because a one-pixel pen extends the rectangle by a pixel
  // on the right and bottom.
  p.drawRect(0, 0, w - 1, h - 1);
  p.fillRect(QRect(QPoint(rhw, chh), QPoint(w - 1, h - 1)), window);
  // Too small for cells: only the frame and background are painted.
  if (cw <= 0 || rh <= 0) return;

  // Header separators.
  p.setPen(shadow);
  for (int i = 0; i <= kDays; ++i) p.drawLine(0, chh + i * rh, rhw - 1, chh + i * rh);
  for (int i = 0; i <= kHours; ++i) p.drawLine(rhw + i * cw, 0, rhw + i * cw, chh - 1);

  // Hour numbers and day labels.
  QFont font("Arial");
  font.setPointSize(8);
  p.setFont(font);
  const auto text = [&p](int x, int y, const QString& s) {
    // The large rectangle with TextDontClip anchors each text at its top-left point without
    // cutting it off.
    p.drawText(QRect(x, y, 1000, 1000), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, s);
  };
  p.setPen(Qt::black);
  for (int hour = 0; hour < kHours; ++hour) text(rhw + hour * cw + 3, 3, QString::number(hour));
  for (int i = 0; i < kDays; ++i) {
    p.setPen(i < 5 ? QColor(Qt::black) : QColor(Qt::red));
    text(3, chh + i * rh + 3, QString::fromUtf8(kDayLabels[i]));
  }

  // The plan: later items cover earlier ones.
  if (m_items != nullptr) {
    for (const TShedulerItem& item : m_items->Items()) {
      // Start 0.25 at cell width 20 gives 120 + header 20 + 1 = 141; the extra pixel keeps the bar
      // right of the grid line.
      const int x1 = RoundEven(item.start * cw * kHours) + rhw + 1;
      const int x2 = RoundEven(item.end * cw * kHours) + rhw + 1;
      // Days are 1-based: day 1 is the top row.
      const int y1 = chh + (item.day - 1) * rh;
      const int y2 = chh + item.day * rh;
      // Empty or reversed items paint nothing.
      if (x2 > x1 && y2 > y1) p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), JobColor(item.job));
    }
  }

  // Dotted grid lines and the frame.
  p.setPen(QPen(shadow, 1, Qt::DotLine));
  // Drawn after the bars so the lines stay visible over them.
  for (int i = 1; i <= kHours; ++i) p.drawLine(rhw + i * cw, chh + 1, rhw + i * cw, h - 2);
  for (int i = 1; i <= kDays; ++i) p.drawLine(rhw + 1, chh + i * rh, w - 2, chh + i * rh);
  p.setPen(QPen(shadow, 1, Qt::SolidLine));
  p.setBrush(Qt::NoBrush);
  // The frame closes the grid's left and top edges, which the dotted loops skip.
  p.drawRect(rhw, chh, kHours * cw - 1, kDays * rh - 1);

  // The drag outline.
  const TRect drag = DragRect();
  if (drag.Width() > 0 && drag.Height() > 0) {
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(drag.left, drag.top, drag.Width() - 1, drag.Height() - 1);
  }
}

void TDVRShedulerBar::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(e);
    return;
  }
  const TRect grid = GridRect();
  const QPoint pos = e->position().toPoint();
  // A press outside the grid starts at its nearest edge.
  m_anchor = QPoint(std::clamp(pos.x(), grid.left, grid.right), std::clamp(pos.y(), grid.top, grid.bottom));
  m_last = m_anchor;
  // With anchor equal to the last point the rectangle has zero width, so no outline appears until
  // the pointer moves sideways.
  m_dragging = true;
  update();
}

void TDVRShedulerBar::mouseMoveEvent(QMouseEvent* e) {
  if (!m_dragging || !(e->buttons() & Qt::LeftButton)) {
    m_hint->hide();
    return;
  }
  const QPoint pos = e->position().toPoint();
  // Stored unclamped; SnappedRect limits it when used.
  m_last = pos;
  update();
  const TRect r = SnappedRect(m_anchor, m_last);
  const auto [start, end] = TimesOf(r.left, r.right);
  m_hint->setText(HintText(start, end));
  m_hint->adjustSize();
  // The hint is a top-level window, so it is placed in screen coordinates, 20 pixels below the
  // pointer.
  m_hint->move(mapToGlobal(pos) + QPoint(0, 20));
  m_hint->show();
  if (OnDrawTimeBar) OnDrawTimeBar(*this, start, end);
}

void TDVRShedulerBar::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !m_dragging) {
    QWidget::mouseReleaseEvent(e);
    return;
  }
  // Cleared first so the repaint below drops the outline.
  m_dragging = false;
  // Uses the release position, which may differ from the last move.
  const TRect r = SnappedRect(m_anchor, e->position().toPoint());
  if (r.Width() > 0 && r.Height() > 0 && m_items != nullptr) {
    const auto [start, end] = TimesOf(r.left, r.right);
    const int rh = RowHeight();
    for (int day = 1; day <= kDays; ++day) {
      const int top = m_columnHeaderHeight + (day - 1) * rh;
      const int bottom = m_columnHeaderHeight + day * rh;
      // Only rows lying wholly inside the rectangle are added, one item per row, top to bottom; a
      // snapped rectangle always covers whole rows.
      if (top >= r.top && bottom <= r.bottom) m_items->AddItem(day, m_currJobType, start, end);
    }
  }
  m_hint->hide();
  update();
}

void TDVRShedulerBar::hideEvent(QHideEvent* e) {
  // Ends any drag without adding items; the floating hint would otherwise stay on screen.
  m_dragging = false;
  m_hint->hide();
  QWidget::hideEvent(e);
}

}  // namespace norvista
