// The arithmetic of the player's timeline: which part of the chosen day the
// strip shows (from the whole 24 hours down to one minute), where a time lies
// on it and which time lies under a pixel, zooming about the pointer and
// scrolling, and paging on when the played time leaves the view.
//
// Times are milliseconds from the start of the day. Plain value type, one
// thread.
#pragma once

#include <cstdint>

namespace norvista::player {

class TTimelineScale {
 public:
  static constexpr std::int64_t kDayMs = 86'400'000;
  static constexpr std::int64_t kMinSpanMs = 60'000;

  // The width of the strip in pixels (at least 1).
  void SetWidth(int width);
  int Width() const { return m_width; }

  std::int64_t ViewStartMs() const { return m_startMs; }
  std::int64_t ViewSpanMs() const { return m_spanMs; }
  std::int64_t ViewEndMs() const { return m_startMs + m_spanMs; }

  // x of a time (not clamped: times outside the view lie outside 0..width).
  double TimeToX(std::int64_t ms) const;
  // The time under x, within the day.
  std::int64_t XToTime(double x) const;

  // Shows `span` milliseconds (kept within one minute and the day) with the
  // time now under `x` staying there.
  void ZoomAt(double x, std::int64_t span);
  // factor > 1 zooms in, < 1 out.
  void ZoomBy(double x, double factor);
  void ScrollByPixels(double dx);
  // Puts the view's start at `ms`, kept within the day.
  void ScrollTo(std::int64_t ms);
  // When `ms` lies outside the view, pages on so that it lies at the view's
  // start (played forwards) or end (played backwards), as far as the day
  // allows.
  void KeepVisible(std::int64_t ms);

 private:
  void Clamp();

  int m_width = 1;
  std::int64_t m_startMs = 0;
  std::int64_t m_spanMs = kDayMs;
};

}  // namespace norvista::player
