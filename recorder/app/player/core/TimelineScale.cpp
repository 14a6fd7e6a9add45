/*
 * Maps a view of the day, a start and a span in milliseconds, linearly onto the strip's pixel
 * width. Every change ends in Clamp, which keeps the view inside the day. Zooming keeps the time
 * under the pointer in place by recomputing the start from it.
 */
#include "recorder/app/player/core/TimelineScale.h"

#include <algorithm>
#include <cmath>

namespace norvista::player {

// Keeping the width at least 1 means the divisions by m_width never divide by zero.
void TTimelineScale::SetWidth(int width) { m_width = std::max(1, width); }

double TTimelineScale::TimeToX(std::int64_t ms) const {
  return static_cast<double>(ms - m_startMs) * m_width / static_cast<double>(m_spanMs);
}

std::int64_t TTimelineScale::XToTime(double x) const {
  const auto ms = m_startMs + static_cast<std::int64_t>(std::llround(x * static_cast<double>(m_spanMs) / m_width));
  return std::clamp<std::int64_t>(ms, 0, kDayMs - 1);
}

void TTimelineScale::ZoomAt(double x, std::int64_t span) {
  // The anchor is read before the span changes.
  const std::int64_t anchor = XToTime(x);
  m_spanMs = std::clamp<std::int64_t>(span, kMinSpanMs, kDayMs);
  // For example, with a width of 1000, an x of 500 and a new span of 60000, the start becomes the
  // anchor minus 30000.
  m_startMs = anchor - static_cast<std::int64_t>(std::llround(x * static_cast<double>(m_spanMs) / m_width));
  Clamp();
}

void TTimelineScale::ZoomBy(double x, double factor) {
  // A factor of zero would divide by zero, and a negative one would flip the span.
  if (factor <= 0) return;
  ZoomAt(x, static_cast<std::int64_t>(std::llround(static_cast<double>(m_spanMs) / factor)));
}

void TTimelineScale::ScrollByPixels(double dx) {
  m_startMs += static_cast<std::int64_t>(std::llround(dx * static_cast<double>(m_spanMs) / m_width));
  Clamp();
}

void TTimelineScale::ScrollTo(std::int64_t ms) {
  m_startMs = ms;
  Clamp();
}

void TTimelineScale::KeepVisible(std::int64_t ms) {
  if (ms < m_startMs) {
    // Pages back so the view ends at ms.
    m_startMs = ms - m_spanMs;
  } else if (ms >= ViewEndMs()) {
    m_startMs = ms;
  } else {
    return;
  }
  Clamp();
}

// The span never exceeds kDayMs, so the upper bound is at least 0.
void TTimelineScale::Clamp() { m_startMs = std::clamp<std::int64_t>(m_startMs, 0, kDayMs - m_spanMs); }

}  // namespace norvista::player
