/*
 * Draws and drives the day's timeline: a ruler of time marks, one band per track with its recorded
 * spans clipped to the view, a translucent selection and a red line at the played time. The scale
 * works in milliseconds from the day start, so XOf and TimeAt subtract or add m_dayMs to convert
 * absolute times. A left press starts a seek drag that calls OnSeek on each move, or, with shift,
 * a selection drag that reports through OnSelectionChanged on release. Wheel notches and
 * ZoomIn/ZoomOut multiply the zoom by powers of two.
 */
#include "recorder/app/player/TimelineWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>

namespace norvista::player {
namespace {

// Marks at least this far apart.
constexpr int kMinMarkPixels = 70;

// Returns the smallest step whose marks land at least kMinMarkPixels apart, else six hours; e.g.
// 700 pixels over a whole day gives 3 hours, since 7,200,000 ms spans only 58 pixels but
// 10,800,000 ms spans 87.
std::int64_t MarkStep(const TTimelineScale& scale) {
  static constexpr std::array<std::int64_t, 14> kSteps = {5'000,     10'000,    15'000,     30'000,    60'000,
                                                          120'000,   300'000,   600'000,    900'000,   1'800'000,
                                                          3'600'000, 7'200'000, 10'800'000, 21'600'000};
  for (std::int64_t step : kSteps)
    if (step * scale.Width() / scale.ViewSpanMs() >= kMinMarkPixels) return step;
  return kSteps.back();
}

// Hours are not wrapped at 24; e.g. 3,725,000 ms gives "1:02", or "1:02:05" with seconds.
QString MarkText(std::int64_t ms, bool seconds) {
  const std::int64_t s = ms / 1000;
  const QString hm = QString("%1:%2").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar('0'));
  return seconds ? hm + QString(":%1").arg(s % 60, 2, 10, QChar('0')) : hm;
}

}  // namespace

TTimelineWidget::TTimelineWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("Timeline");
  setMouseTracking(false);
  setMinimumHeight(kRulerHeight + kTrackHeight + 4);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The scale needs a width before the first resize; resizeEvent keeps it current afterwards.
  m_scale.SetWidth(width());
}

QSize TTimelineWidget::sizeHint() const {
  // At least one band's height is kept even with no tracks.
  const int tracks = std::max<int>(1, static_cast<int>(m_tracks.size()));
  return {600, kRulerHeight + tracks * kTrackHeight + 4};
}

void TTimelineWidget::SetDay(TDateTime dayStart) {
  m_dayMs = DateTimeToMSecs(dayStart);
  m_scale.ZoomAt(0, TTimelineScale::kDayMs);
  m_scale.ScrollTo(0);
  update();
}

void TTimelineWidget::SetTracks(std::vector<TTrack> tracks) {
  m_tracks = std::move(tracks);
  // The height is fixed so the widget grows by one band for each track set.
  setFixedHeight(sizeHint().height());
  update();
}

void TTimelineWidget::SetCursor(std::int64_t ms, bool follow) {
  m_cursorMs = ms;
  // The scale keeps day offsets, so the absolute time is shifted before paging the view.
  if (follow) m_scale.KeepVisible(ms - m_dayMs);
  update();
}

bool TTimelineWidget::Selection(std::int64_t& fromMs, std::int64_t& toMs) const {
  if (!m_hasSelection) return false;
  // A drag may run leftwards, so the ends are ordered here.
  fromMs = std::min(m_selFrom, m_selTo);
  toMs = std::max(m_selFrom, m_selTo);
  return true;
}

void TTimelineWidget::ClearSelection() {
  m_hasSelection = false;
  update();
  if (OnSelectionChanged) OnSelectionChanged();
}

void TTimelineWidget::ZoomAboutCursor(double factor) {
  // About the played time when it is in view, else about the middle.
  const double x = XOf(m_cursorMs);
  // A cursor outside [0, width] pixels would zoom about an unseen point, so the middle is used
  // instead.
  m_scale.ZoomBy(x >= 0 && x <= width() ? x : width() / 2.0, factor);
  update();
}

void TTimelineWidget::ZoomIn() { ZoomAboutCursor(2.0); }
void TTimelineWidget::ZoomOut() { ZoomAboutCursor(0.5); }

void TTimelineWidget::resizeEvent(QResizeEvent* e) {
  m_scale.SetWidth(width());
  QWidget::resizeEvent(e);
}

void TTimelineWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  // The ruler.
  const std::int64_t step = MarkStep(m_scale);
  p.setPen(palette().color(QPalette::Text));
  // Starting at a multiple of the step keeps marks on round times; the first may lie left of the
  // view and is skipped.
  for (std::int64_t t = m_scale.ViewStartMs() / step * step; t <= m_scale.ViewEndMs(); t += step) {
    const int x = static_cast<int>(std::lround(m_scale.TimeToX(t)));
    if (x < 0) continue;
    p.drawLine(x, kRulerHeight - 5, x, height());
    // Seconds are shown only when marks are less than a minute apart.
    p.drawText(x + 2, kRulerHeight - 6, MarkText(t, step < 60'000));
  }
  // The bands.
  for (std::size_t i = 0; i < m_tracks.size(); ++i) {
    const int top = kRulerHeight + static_cast<int>(i) * kTrackHeight + 1;
    for (const TTimeSpan& span : m_tracks[i].spans) {
      const double left = std::max(0.0, XOf(span.fromMs));
      const double right = std::min<double>(width(), XOf(span.toMs));
      if (right < 0 || left > width()) continue;
      // At least a pixel, so a short scene on a day's view still shows.
      p.fillRect(QRectF(left, top, std::max(1.0, right - left), kTrackHeight - 2), m_tracks[i].color);
    }
  }
  if (m_hasSelection) {
    std::int64_t from = 0, to = 0;
    Selection(from, to);
    QColor sel = palette().color(QPalette::Highlight);
    sel.setAlpha(90);
    p.fillRect(QRectF(XOf(from), kRulerHeight, std::max(1.0, XOf(to) - XOf(from)), height() - kRulerHeight), sel);
  }
  const double cursor = XOf(m_cursorMs);
  p.setPen(QPen(Qt::red, 2));
  p.drawLine(QPointF(cursor, 0), QPointF(cursor, height()));
}

void TTimelineWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const std::int64_t t = TimeAt(e->position().x());
  if (e->modifiers() & Qt::ShiftModifier) {
    m_drag = TDrag::Select;
    // The old selection is dropped at once; if the pointer does not move, release reports an empty
    // selection, which is how a shift-click clears it.
    m_selFrom = m_selTo = t;
    m_hasSelection = false;
    update();
    return;
  }
  m_drag = TDrag::Seek;
  if (OnSeek) OnSeek(t);
}

void TTimelineWidget::mouseMoveEvent(QMouseEvent* e) {
  const std::int64_t t = TimeAt(e->position().x());
  if (m_drag == TDrag::Select) {
    m_selTo = t;
    // A range of zero width does not count as a selection.
    m_hasSelection = m_selTo != m_selFrom;
    update();
  } else if (m_drag == TDrag::Seek && OnSeek) {
    OnSeek(t);
  }
}

void TTimelineWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (m_drag == TDrag::Select) {
    m_selTo = TimeAt(e->position().x());
    m_hasSelection = m_selTo != m_selFrom;
    update();
    if (OnSelectionChanged) OnSelectionChanged();
  }
  m_drag = TDrag::None;
}

void TTimelineWidget::wheelEvent(QWheelEvent* e) {
  // Deltas under one 120-unit notch truncate to zero and are ignored; two notches zoom by a factor
  // of four.
  const int notches = e->angleDelta().y() / 120;
  if (notches == 0) return;
  m_scale.ZoomBy(e->position().x(), std::pow(2.0, notches));
  update();
  e->accept();
}

}  // namespace norvista::player
