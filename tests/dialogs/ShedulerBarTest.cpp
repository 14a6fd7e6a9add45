// The plan grid at the size the properties dialog gives it: drags painted
// with the mouse become plan items (whole day rows, times from the pixels
// with the 4-minute snapping at both ends of the day), the outline and the
// hint while dragging, and the bars painted in the jobs' colours.
#include "recorder/app/dialogs/DVRShedulerBar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <memory>

#include "tests/dialogs/DialogsTestSupport.h"

namespace norvista {
namespace {

using testing::Drag;
using testing::GridPoint;

constexpr TDateTime kHour = 1.0 / 24;
// One pixel of a 19-pixel cell, as a fraction of the day.
constexpr TDateTime kPixel = 1.0 / (24 * 19);

class ShedulerBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp<QApplication>();
    bar = std::make_unique<TDVRShedulerBar>();
    bar->resize(477, 182);
    bar->SetShedulerItems(&items);
    bar->show();
  }

  TShedulerItems items;
  std::unique_ptr<TDVRShedulerBar> bar;
};

TEST_F(ShedulerBarTest, GeometryOfTheDialogSize) {
  EXPECT_EQ(bar->CellWidth(), 19);
  EXPECT_EQ(bar->RowHeight(), 23);
  EXPECT_EQ(bar->GridRect(), (TRect{20, 20, 20 + 24 * 19, 20 + 7 * 23}));
}

TEST_F(ShedulerBarTest, FullRowsOfMondayAndTuesdayGiveOneWholeDayItemEach) {
  std::vector<std::pair<TDateTime, TDateTime>> raised;
  bar->OnDrawTimeBar = [&](TDVRShedulerBar&, TDateTime s, TDateTime e) { raised.emplace_back(s, e); };
  QString hintWhileDragging;
  TRect outlineWhileDragging;
  // From the day header (moved into the grid) to the last pixel of the grid.
  QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, GridPoint(0, 1).y()));
  const QPoint end(20 + 24 * 19, GridPoint(0, 2).y());
  QMouseEvent move(QEvent::MouseMove, end, bar->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar.get(), &move);
  hintWhileDragging = bar->Hint()->isVisible() ? bar->Hint()->text() : QString();
  outlineWhileDragging = bar->DragRect();
  QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier, end);

  EXPECT_EQ(hintWhileDragging, "00:00 - 23:59");
  EXPECT_EQ(outlineWhileDragging, (TRect{20, 20, 476, 20 + 2 * 23}));
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].first, 0);
  EXPECT_EQ(raised[0].second, TDVRShedulerBar::kLastSecond);
  ASSERT_EQ(items.Count(), 2);
  for (int day = 1; day <= 2; ++day) {
    const TShedulerItem& item = items.Item(day - 1);
    EXPECT_EQ(item.day, day);
    EXPECT_EQ(item.start, 0);
    EXPECT_EQ(item.end, TDVRShedulerBar::kLastSecond);
    EXPECT_EQ(item.job, jtRecord);
  }
  EXPECT_FALSE(bar->Hint()->isVisible());
  EXPECT_FALSE(bar->Dragging());
}

// Under 4 minutes from the start of the day snaps to 00:00; one pixel is
// about 3 minutes 10 seconds with cells of 19 pixels, so a start 2 pixels
// into the grid (6 minutes 19 seconds) is kept as it is.
TEST_F(ShedulerBarTest, StartNearTheLeftEdgeSnapsOnlyUnderFourMinutes) {
  struct TCase {
    int pixels;
    TDateTime start;
  };
  for (const TCase& c : {TCase{0, 0}, TCase{1, 0}, TCase{2, 2 * kPixel}, TCase{10, 10 * kPixel}}) {
    items.Clear();
    Drag(bar.get(), QPoint(20 + c.pixels, GridPoint(0, 4).y()), {GridPoint(12, 4)}, GridPoint(12, 4));
    ASSERT_EQ(items.Count(), 1) << c.pixels;
    EXPECT_DOUBLE_EQ(items.Item(0).start, c.start) << c.pixels;
    EXPECT_DOUBLE_EQ(items.Item(0).end, 12 * kHour) << c.pixels;
  }
}

TEST_F(ShedulerBarTest, AClickWithoutMovingAddsNothing) {
  QTest::mouseClick(bar.get(), Qt::LeftButton, Qt::NoModifier, GridPoint(9, 3));
  EXPECT_EQ(items.Count(), 0);
  EXPECT_FALSE(bar->Hint()->isVisible());
  // Straight down without moving sideways has no width either.
  Drag(bar.get(), GridPoint(9, 3), {GridPoint(9, 5)}, GridPoint(9, 5));
  EXPECT_EQ(items.Count(), 0);
}

TEST_F(ShedulerBarTest, PartOfARowCoversTheWholeRow) {
  // Both points inside Tuesday's row, the first 2 pixels below its top.
  Drag(bar.get(), QPoint(GridPoint(8, 2).x(), 20 + 23 + 2), {}, QPoint(GridPoint(10, 2).x(), 20 + 23 + 9));
  ASSERT_EQ(items.Count(), 1);
  EXPECT_EQ(items.Item(0).day, 2);
  EXPECT_DOUBLE_EQ(items.Item(0).start, 8 * kHour);
  EXPECT_DOUBLE_EQ(items.Item(0).end, 10 * kHour);
}

TEST_F(ShedulerBarTest, RecordPaintedIntoMotionRecordingSplitsItAndShowsThreeBars) {
  items.AddItem(3, jtAlarmRecord, 8 * kHour, 18 * kHour);
  bar->SetCurrJobType(jtRecord);
  Drag(bar.get(), GridPoint(10, 3), {GridPoint(11, 3)}, GridPoint(12, 3));

  ASSERT_EQ(items.Count(), 3);
  EXPECT_TRUE(testing::ItemIs(items.Item(0), 3, 8, 10, jtAlarmRecord));
  EXPECT_TRUE(testing::ItemIs(items.Item(1), 3, 12, 18, jtAlarmRecord));
  EXPECT_TRUE(testing::ItemIs(items.Item(2), 3, 10, 12, jtRecord));

  // Sampled between the dotted hour lines.
  const QImage shown = bar->grab().toImage();
  const auto at = [&](double hours) { return shown.pixelColor(GridPoint(hours, 3).x() + 9, GridPoint(0, 3).y()); };
  EXPECT_EQ(at(9), QColor(255, 255, 0));
  EXPECT_EQ(at(11), QColor(255, 0, 0));
  EXPECT_EQ(at(13), QColor(255, 255, 0));
  EXPECT_EQ(at(20), bar->palette().color(QPalette::Base));
  EXPECT_EQ(shown.pixelColor(GridPoint(11, 2).x() + 9, GridPoint(0, 2).y()), bar->palette().color(QPalette::Base));
}

TEST_F(ShedulerBarTest, DraggingPastTheRightEdgeEndsAtTheLastSecond) {
  std::vector<QString> hints;
  bar->OnDrawTimeBar = [&](TDVRShedulerBar& sender, TDateTime, TDateTime) { hints.push_back(sender.Hint()->text()); };
  Drag(bar.get(), GridPoint(20, 7), {QPoint(700, GridPoint(0, 7).y())}, QPoint(700, GridPoint(0, 7).y()));
  ASSERT_EQ(items.Count(), 1);
  EXPECT_EQ(items.Item(0).day, 7);
  EXPECT_DOUBLE_EQ(items.Item(0).start, 20 * kHour);
  EXPECT_EQ(items.Item(0).end, TDVRShedulerBar::kLastSecond);
  // The hint follows while the pointer is outside.
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0], "20:00 - 23:59");
}

TEST_F(ShedulerBarTest, DraggingBelowTheGridStopsAtSunday) {
  Drag(bar.get(), GridPoint(6, 6), {QPoint(GridPoint(7, 1).x(), 400)}, QPoint(GridPoint(7, 1).x(), 400));
  ASSERT_EQ(items.Count(), 2);
  EXPECT_EQ(items.Item(0).day, 6);
  EXPECT_EQ(items.Item(1).day, 7);
}

TEST_F(ShedulerBarTest, MovingWithoutTheButtonHidesTheHint) {
  QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, GridPoint(2, 1));
  const QPoint p = GridPoint(5, 1);
  QMouseEvent drag(QEvent::MouseMove, p, bar->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar.get(), &drag);
  ASSERT_TRUE(bar->Hint()->isVisible());
  EXPECT_EQ(bar->Hint()->text(), "02:00 - 05:00");
  QMouseEvent hover(QEvent::MouseMove, p, bar->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(bar.get(), &hover);
  EXPECT_FALSE(bar->Hint()->isVisible());
}

TEST_F(ShedulerBarTest, WithoutAListDragsAddNothing) {
  bar->SetShedulerItems(nullptr);
  Drag(bar.get(), GridPoint(1, 1), {GridPoint(5, 2)}, GridPoint(5, 2));
  EXPECT_EQ(items.Count(), 0);
}

}  // namespace
}  // namespace norvista
