/*
 * Maps the stored pen, brush, font and colour state onto QPainter calls on a QImage built over the
 * picture's bytes. The setters only record state. Each drawing call builds a fresh view and
 * painter, applies that state, draws and then drops the painter, so no Qt painting object outlives
 * one call. Text calls check for a GUI application first, and they share DrawLine for the
 * background box and the baseline.
 */
#include "recorder/image/qt/CamCanvas.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <utility>

namespace norvista {

namespace {

// Colours are 0x00BBGGRR, so red is the low byte: 0x000000FF becomes QColor(255, 0, 0) and
// 0x0000FF00 becomes QColor(0, 255, 0).
QColor ToQColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// Solid, InsideFrame and any value outside the enum all end as a solid line.
Qt::PenStyle ToQtStyle(TPenStyle style) {
  switch (style) {
    case TPenStyle::Dash:
      return Qt::DashLine;
    case TPenStyle::Dot:
      return Qt::DotLine;
    case TPenStyle::DashDot:
      return Qt::DashDotLine;
    case TPenStyle::DashDotDot:
      return Qt::DashDotDotLine;
    case TPenStyle::Null:
      return Qt::NoPen;
    case TPenStyle::Solid:
    case TPenStyle::InsideFrame:
      break;
  }
  return Qt::SolidLine;
}

// A value outside the enum falls back to the horizontal pattern.
Qt::BrushStyle ToQtHatch(THatchStyle hatch) {
  switch (hatch) {
    case THatchStyle::Horizontal:
      return Qt::HorPattern;
    case THatchStyle::Vertical:
      return Qt::VerPattern;
    case THatchStyle::FDiagonal:
      return Qt::FDiagPattern;
    case THatchStyle::BDiagonal:
      return Qt::BDiagPattern;
    case THatchStyle::Cross:
      return Qt::CrossPattern;
    case THatchStyle::DiagCross:
      return Qt::DiagCrossPattern;
  }
  return Qt::HorPattern;
}

// Lines at CR LF, LF or CR.
QStringList SplitLines(const QString& text) {
  // CR LF is folded first; folding lone CR first would turn "a\r\nb" into "a\n\nb", which has an
  // empty line between.
  QString normal = text;
  normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return normal.split(QLatin1Char('\n'));
}

}  // namespace

TCamCanvas::TCamCanvas(TCamImage& image) : m_image(image) {}

QImage TCamCanvas::View() const {
  // A picture with no area gives a null image, and every drawing call checks for that before
  // making a painter.
  if (m_image.Width() == 0 || m_image.Height() == 0) return QImage();
  // Each pixel is read as blue, green and red bytes in that order, and the picture's own stride is
  // the row step.
  return QImage(m_image.Bits(), m_image.Width(), m_image.Height(), m_image.Stride(), QImage::Format_BGR888);
}

// Font metrics and text drawing need a QGuiApplication; a plain QCoreApplication, or none, fails
// the cast and gives false.
bool TCamCanvas::CanDrawText() const { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

void TCamCanvas::SetPen(TPenStyle style, int width, TColor color) {
  m_penStyle = style;
  // A width below 1 is stored as 1.
  m_penWidth = std::max(1, width);
  m_penColor = color;
}

void TCamCanvas::SetBrush(TBrushStyle style, THatchStyle hatch, TColor color) {
  m_brushStyle = style;
  m_hatch = hatch;
  m_brushColor = color;
}

// No stretch and no styles, and weight 0, which SetFontFull turns into 400.
void TCamCanvas::SetFont(const std::string& face, int height) { SetFontFull(face, 0, false, false, false, 0, height); }

void TCamCanvas::SetFontFull(const std::string& face, int width, bool strikeOut, bool underline, bool italic,
                             int weight, int height) {
  QFont font(QString::fromStdString(face));
  font.setStrikeOut(strikeOut);
  font.setUnderline(underline);
  font.setItalic(italic);
  // Weight 0 means normal (400); any other value is clamped into 1..1000 before the cast.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(weight == 0 ? 400 : weight, 1, 1000)));
  constexpr int kDefaultHeight = 13;
  // Height 0 takes 13 pixels; a negative height is the character height itself, so -16 gives a
  // 16-pixel font.
  const int pixels = height == 0 ? kDefaultHeight : std::abs(height);
  font.setPixelSize(std::max(1, pixels));
  // Without a GUI application no metrics can be taken, so the font keeps the plain pixel size and
  // no stretch.
  if (CanDrawText()) {
    // A positive height asks for the whole cell; the character height is
    // then the share of the cell the face gives it.
    if (height > 0) {
      const int cell = QFontMetrics(font).height();
      // The size is scaled by height/cell: a 20-pixel cell asked of a face whose cell comes out at
      // 23 sets 20*20/23 = 17.39, rounded to 17. A cell already within the height is left as it
      // is.
      if (cell > height) font.setPixelSize(std::max(1, static_cast<int>(std::lround(double(height) * height / cell))));
    }
    if (width > 0) {
      const int natural = QFontMetrics(font).averageCharWidth();
      // Stretch is a percentage of the natural width: asking for 6 against a natural 8 gives 75,
      // clamped to 1..4000.
      if (natural > 0) font.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * width / natural)), 1, 4000));
    }
  }
  m_font = font;
}

void TCamCanvas::Rectangle(int left, int top, int right, int bottom) {
  // Corners may come in either order; after the swaps, a rectangle with no area draws neither fill
  // nor frame.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (right - left <= 0 || bottom - top <= 0) return;
  QImage view = View();
  if (view.isNull()) return;
  QPainter painter(&view);
  // Antialiasing off keeps fills and edges on whole pixels.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRect outer(left, top, right - left, bottom - top);
  if (m_brushStyle == TBrushStyle::Solid) {
    painter.fillRect(outer, ToQColor(m_brushColor));
  } else if (m_brushStyle == TBrushStyle::Hatched) {
    // In opaque mode the background colour goes under the hatch; in transparent mode the picture
    // shows between the hatch lines.
    if (m_bkMode == TBkMode::Opaque) painter.fillRect(outer, ToQColor(m_bkColor));
    painter.fillRect(outer, QBrush(ToQColor(m_brushColor), ToQtHatch(m_hatch)));
  }
  // A null pen leaves the fill alone and draws no frame.
  if (m_penStyle == TPenStyle::Null) return;
  const QColor pen = ToQColor(m_penColor);
  if (ToQtStyle(m_penStyle) == Qt::SolidLine || m_penWidth > 1) {
    // Solid frames (and wide styled ones, which are drawn solid) as four
    // bands inside the rectangle, so every pixel is exact.
    const int w = std::min({m_penWidth, outer.width(), outer.height()});
    painter.fillRect(QRect(left, top, outer.width(), w), pen);
    painter.fillRect(QRect(left, bottom - w, outer.width(), w), pen);
    painter.fillRect(QRect(left, top, w, outer.height()), pen);
    painter.fillRect(QRect(right - w, top, w, outer.height()), pen);
    return;
  }
  // Width 0 makes a one-pixel cosmetic pen that keeps the dash pattern.
  QPen styled(pen, 0, ToQtStyle(m_penStyle), Qt::FlatCap);
  painter.setPen(styled);
  painter.setBrush(Qt::NoBrush);
  // An aliased one-pixel outline of QRect(x, y, w, h) covers x .. x + w.
  painter.drawRect(QRect(left, top, outer.width() - 1, outer.height() - 1));
}

void TCamCanvas::DrawLine(QPainter& painter, const QString& line, int x, int y) const {
  // The metrics are for the painter's device, so sizes match what lands on the image.
  const QFontMetrics metrics(m_font, painter.device());
  if (m_bkMode == TBkMode::Opaque)
    painter.fillRect(QRect(x, y, metrics.horizontalAdvance(line), metrics.height()), ToQColor(m_bkColor));
  // drawText takes a baseline, so adding the ascent puts the cell's top at y.
  painter.drawText(x, y + metrics.ascent(), line);
}

void TCamCanvas::TextOut(int x, int y, const std::string& text) {
  if (text.empty() || !CanDrawText()) return;
  QImage view = View();
  if (view.isNull()) return;
  QPainter painter(&view);
  painter.setFont(m_font);
  painter.setPen(ToQColor(m_textColor));
  DrawLine(painter, QString::fromStdString(text), x, y);
}

void TCamCanvas::DrawText(const std::string& text, const TRect& rect, unsigned flags) {
  if (text.empty() || !CanDrawText()) return;
  QImage view = View();
  if (view.isNull()) return;
  QPainter painter(&view);
  painter.setFont(m_font);
  painter.setPen(ToQColor(m_textColor));
  if (!(flags & kDtNoClip)) painter.setClipRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
  const QFontMetrics metrics(m_font, painter.device());
  int y = rect.top;
  for (const QString& line : SplitLines(QString::fromStdString(text))) {
    int x = rect.left;
    if (flags & (kDtCenter | kDtRight)) {
      // With width 100 and advance 60, spare is 40: centred x is left + 20, right-aligned x is
      // left + 40. A line too long gives a negative spare and starts left of the rectangle. With
      // both flags set, centring wins.
      const int spare = rect.Width() - metrics.horizontalAdvance(line);
      x += (flags & kDtCenter) ? spare / 2 : spare;
    }
    DrawLine(painter, line, x, y);
    y += metrics.height();
    // A line starting at or below the bottom would be clipped whole, so the loop stops; with
    // kDtNoClip every line is drawn.
    if (!(flags & kDtNoClip) && y >= rect.bottom) break;
  }
}

int TCamCanvas::TextWidth(const std::string& text) const {
  if (text.empty() || !CanDrawText()) return 0;
  return QFontMetrics(m_font).horizontalAdvance(QString::fromStdString(text));
}

int TCamCanvas::TextHeight(const std::string& text) const {
  if (!CanDrawText()) return 0;
  (void)text;  // one line: the height of the font's cell
  // The string is ignored: the result is one font cell's height whatever the text.
  return QFontMetrics(m_font).height();
}

void TCamCanvas::DrawTo(QPainter& target, int x, int y, int width, int height) const {
  const QImage view = View();
  if (view.isNull() || width <= 0 || height <= 0) return;
  // save and restore leave the target's own render hints as they were.
  target.save();
  // Smooth transform off makes scaling repeat or drop pixels instead of blending them.
  target.setRenderHint(QPainter::SmoothPixmapTransform, false);
  target.drawImage(QRect(x, y, width, height), view);
  target.restore();
}

}  // namespace norvista
