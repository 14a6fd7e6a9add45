// The weekly plan grid: 7 day rows (Monday at the top) by 24 hour columns,
// each plan item painted as a bar in its job's colour. Dragging a rectangle
// with the left mouse button paints new items: the day rows it covers (the
// rectangle always snaps to whole rows) give the days, its horizontal extent
// gives the start and end times (times under 4 minutes from either end of
// the day snap to that end), and the job is the control's current job type.
// While dragging, a dotted outline shows the rectangle and a hint under the
// pointer shows the times as "hh:nn - hh:nn".
//
// Qt user-interface thread only. The grid edits the list it is given in
// place: every finished drag inserts its items at once (the plan's merge
// rules apply). It borrows that list, which must outlive it or be unset
// first; it owns only the hint window.
#pragma once

#include <QWidget>
#include <functional>
#include <utility>

#include "common/DateTime.h"
#include "common/Rect.h"
#include "recorder/scheduler/Sheduler.h"

class QLabel;

namespace norvista {

class TDVRShedulerBar;

using TDrawTimeBar = std::function<void(TDVRShedulerBar& sender, TDateTime startTime, TDateTime endTime)>;

class TDVRShedulerBar final : public QWidget {
 public:
  // Times closer than this to the start or the end of the day snap to it.
  static constexpr TDateTime kSnapTime = 4.0 / (24 * 60);
  // The end a drag to the end of the day gives: 23:59:59.
  static constexpr TDateTime kLastSecond = (24.0 * 3600 - 1) / (24 * 3600);

  explicit TDVRShedulerBar(QWidget* parent = nullptr);
  ~TDVRShedulerBar() override;

  // The plan shown and edited; not owned. Null shows an empty grid and
  // drags add nothing.
  TShedulerItems* ShedulerItems() const { return m_items; }
  void SetShedulerItems(TShedulerItems* items);
  // The job given to painted items.
  TJobType CurrJobType() const { return m_currJobType; }
  void SetCurrJobType(TJobType value) { m_currJobType = value; }
  int ColumnHeaderHeight() const { return m_columnHeaderHeight; }
  void SetColumnHeaderHeight(int value);
  int RowHeaderWidth() const { return m_rowHeaderWidth; }
  void SetRowHeaderWidth(int value);

  // Raised on every move of a drag with the times under the rectangle.
  TDrawTimeBar OnDrawTimeBar;

  // Geometry of the current size: cell width, row height and the grid area
  // (right and bottom exclusive).
  int CellWidth() const;
  int RowHeight() const;
  TRect GridRect() const;
  // The rectangle between two points: horizontally from the smaller to the
  // larger x, vertically snapped to whole day rows, limited to the grid.
  TRect SnappedRect(QPoint a, QPoint b) const;
  // Start and end time of a horizontal extent x1 <= x2, with the snapping to
  // the ends of the day.
  std::pair<TDateTime, TDateTime> TimesOf(int x1, int x2) const;
  // "hh:nn - hh:nn".
  static QString HintText(TDateTime start, TDateTime end);
  // The colour a job is painted in.
  QColor JobColor(TJobType job) const;

  // The outline of the drag in progress; empty when there is none.
  bool Dragging() const { return m_dragging; }
  TRect DragRect() const;
  // The hint window (shown while dragging).
  QLabel* Hint() const { return m_hint; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  TShedulerItems* m_items = nullptr;
  TJobType m_currJobType = jtRecord;
  int m_columnHeaderHeight = 20;
  int m_rowHeaderWidth = 20;
  bool m_dragging = false;
  QPoint m_anchor;
  QPoint m_last;
  QLabel* m_hint = nullptr;
};

}  // namespace norvista
