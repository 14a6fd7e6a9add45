// The timeline of the chosen day: one band per shown camera with its
// recorded spans, hour (down to second) marks, the played time as a line,
// and a selected time range. A click or drag seeks; shift with a click or
// drag selects a range (a shift-click alone clears it); the wheel zooms
// about the pointer, from the whole day down to one minute.
//
// Thread: the user-interface thread. Owns its scale and copies of the spans.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/DateTime.h"
#include "recorder/app/player/core/PlayerRules.h"
#include "recorder/app/player/core/TimelineScale.h"

namespace norvista::player {

class TTimelineWidget : public QWidget {
 public:
  struct TTrack {
    QString name;
    QColor color;
    std::vector<TTimeSpan> spans;
  };
  static constexpr int kRulerHeight = 18;
  static constexpr int kTrackHeight = 14;

  explicit TTimelineWidget(QWidget* parent = nullptr);

  // The day shown, at midnight; the view goes back to the whole day.
  void SetDay(TDateTime dayStart);
  std::int64_t DayStartMs() const { return m_dayMs; }
  void SetTracks(std::vector<TTrack> tracks);
  // The played time, milliseconds since 1899-12-30; `follow` pages the view
  // on when it leaves it.
  void SetCursor(std::int64_t ms, bool follow);
  std::int64_t Cursor() const { return m_cursorMs; }

  TTimelineScale& Scale() { return m_scale; }
  // x of an absolute time, and the reverse.
  double XOf(std::int64_t ms) const { return m_scale.TimeToX(ms - m_dayMs); }
  std::int64_t TimeAt(double x) const { return m_dayMs + m_scale.XToTime(x); }

  // The selected range, false when none.
  bool Selection(std::int64_t& fromMs, std::int64_t& toMs) const;
  void ClearSelection();
  void ZoomIn();
  void ZoomOut();

  // The user clicked or dragged to a time.
  std::function<void(std::int64_t ms)> OnSeek;
  std::function<void()> OnSelectionChanged;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  enum class TDrag { None, Seek, Select };
  void ZoomAboutCursor(double factor);

  TTimelineScale m_scale;
  std::int64_t m_dayMs = 0;
  std::int64_t m_cursorMs = 0;
  std::vector<TTrack> m_tracks;
  TDrag m_drag = TDrag::None;
  std::int64_t m_selFrom = 0;
  std::int64_t m_selTo = 0;
  bool m_hasSelection = false;
};

}  // namespace norvista::player
