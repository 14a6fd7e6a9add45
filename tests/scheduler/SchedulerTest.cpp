// The weekly plan: how Insert merges a new item into its day, the job of a
// moment on a manual clock, the item text form, the settings section in a
// temporary folder, and the camera's actions for each job.
#include "recorder/scheduler/Sheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Codepage.h"
#include "common/DateTime.h"
#include "common/IniFile.h"
#include "tests/support/Golden.h"
#include "tests/support/TempHome.h"

namespace norvista {

// Failures name items with their milliseconds, which the text form drops.
void PrintTo(const TShedulerItem& item, std::ostream* os) {
  // DecodeTime splits each time of day into hour, minute, second and millisecond, so an end of
  // 10:59:59.999 prints apart from an 11:00 start, as the millisecond-gap Insert case needs.
  const TTimeParts s = DecodeTime(item.start);
  const TTimeParts e = DecodeTime(item.end);
  *os << "{day " << item.day << ", " << s.hour << ':' << s.minute << ':' << s.second << '.' << s.msec << " - " << e.hour
      << ':' << e.minute << ':' << e.second << '.' << e.msec << ", job " << static_cast<int>(item.job) << '}';
}

// Names are looked up by the action's integer value, so their order must follow the declaration
// order of TJobAction; the array holds six names, so only values 0 to 5 print.
void PrintTo(TJobAction action, std::ostream* os) {
  static const char* const kNames[] = {"Connect",       "Disconnect",           "StartRecording",
                                       "StopRecording", "StartMotionDetection", "StopMotionDetection"};
  *os << kNames[static_cast<int>(action)];
}

namespace {

using testing::TTempHome;

// Item days run 1 = Monday to 7 = Sunday, as the Saturday-is-six and Sunday-is-seven cases check.
constexpr int kMon = 1;
constexpr int kTue = 2;
constexpr int kWed = 3;
constexpr int kSat = 6;
constexpr int kSun = 7;

// A time that cannot be encoded fails the test without aborting it and returns 0, which is
// midnight.
TDateTime At(int hour, int minute = 0, int second = 0, int msec = 0) {
  TDateTime t = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, msec, t));
  return t;
}

// Fields go in the order day, start, end, job; AddItem takes them as day, job, start, end.
TShedulerItem Item(int day, TDateTime start, TDateTime end, TJobType job) { return {day, start, end, job}; }

// 2023-03-13 was a Monday; `day` counts from it, 1 = Monday.
TDateTime Moment(int day, TDateTime timeOfDay) {
  // Adding day - 1 moves by whole days, so day 8 (kSun + 1) is the following Monday and still
  // matches Monday items.
  TDateTime monday = 0;
  EXPECT_TRUE(TryEncodeDate(2023, 3, 13, monday));
  return monday + (day - 1) + timeOfDay;
}

// Each item goes through Insert, so merging applies on the way in; the resulting list is returned
// so the caller can check that the input went in unchanged.
std::vector<TShedulerItem> Fill(TShedulerItems& items, const std::vector<TShedulerItem>& list) {
  for (const auto& item : list) items.Insert(item);
  return items.Items();
}

// ---------------------------------------------------------------- Insert --

struct TInsertCase {
  // Also the test's name suffix, through the naming lambda of the instantiation.
  const char* name;
  std::vector<TShedulerItem> before;
  TShedulerItem inserted;
  // Expected order: pieces of cut items keep their places and the inserted item follows them at
  // the end; only a same-job join leaves one merged item.
  std::vector<TShedulerItem> after;
};

class InsertTest : public ::testing::TestWithParam<TInsertCase> {};

TEST_P(InsertTest, MergesIntoTheItemsOfItsDay) {
  const TInsertCase& c = GetParam();
  TShedulerItems items;
  // The starting lists hold no overlaps, so they go in unchanged.
  ASSERT_EQ(Fill(items, c.before), c.before);
  // The single insert whose merging the case checks.
  items.Insert(c.inserted);
  EXPECT_EQ(items.Items(), c.after);
}

// Read together: a same-job item inside or touching an existing one merges into it; another job
// cuts existing items back, or splits one, and goes last; a split at an end leaves a zero-length
// piece (8-18 cut by 12-18 gives 8-12 and 18-18); items on other days are untouched; and
// 10:59:59.999 does not touch 11:00.
INSTANTIATE_TEST_SUITE_P(
    Cases, InsertTest,
    ::testing::Values(TInsertCase{"OtherJobWithinSplitsTheItem",
                                  {Item(kMon, At(8), At(18), jtRecord)},
                                  Item(kMon, At(10), At(12), jtAlarmRecord),
                                  {Item(kMon, At(8), At(10), jtRecord), Item(kMon, At(12), At(18), jtRecord),
                                   Item(kMon, At(10), At(12), jtAlarmRecord)}},
                      TInsertCase{"SameJobWithinIsDropped",
                                  {Item(kMon, At(8), At(18), jtRecord)},
                                  Item(kMon, At(10), At(12), jtRecord),
                                  {Item(kMon, At(8), At(18), jtRecord)}},
                      TInsertCase{"SplitAtAnEndLeavesAZeroLengthItem",
                                  {Item(kMon, At(8), At(18), jtRecord)},
                                  Item(kMon, At(12), At(18), jtDisconnect),
                                  {Item(kMon, At(8), At(12), jtRecord), Item(kMon, At(18), At(18), jtRecord),
                                   Item(kMon, At(12), At(18), jtDisconnect)}},
                      TInsertCase{"CoveredItemIsRemoved",
                                  {Item(kMon, At(10), At(12), jtConnect), Item(kMon, At(13), At(14), jtRecord)},
                                  Item(kMon, At(8), At(18), jtAlarmRecord),
                                  {Item(kMon, At(8), At(18), jtAlarmRecord)}},
                      TInsertCase{"SameJobTouchingBeforeIsJoined",
                                  {Item(kMon, At(11), At(13), jtRecord)},
                                  Item(kMon, At(9), At(11), jtRecord),
                                  {Item(kMon, At(9), At(13), jtRecord)}},
                      TInsertCase{"SameJobTouchingAfterIsJoined",
                                  {Item(kMon, At(9), At(11), jtRecord)},
                                  Item(kMon, At(11), At(13), jtRecord),
                                  {Item(kMon, At(9), At(13), jtRecord)}},
                      TInsertCase{"SameJobOnBothSidesJoinsAllThree",
                                  {Item(kMon, At(8), At(10), jtRecord), Item(kMon, At(12), At(14), jtRecord)},
                                  Item(kMon, At(9), At(13), jtRecord),
                                  {Item(kMon, At(8), At(14), jtRecord)}},
                      TInsertCase{"OtherJobsAreCutBackOnBothSides",
                                  {Item(kMon, At(8), At(12), jtConnect), Item(kMon, At(14), At(16), jtAlarmRecord)},
                                  Item(kMon, At(11), At(15), jtRecord),
                                  {Item(kMon, At(8), At(11), jtConnect), Item(kMon, At(15), At(16), jtAlarmRecord),
                                   Item(kMon, At(11), At(15), jtRecord)}},
                      TInsertCase{"OtherJobTouchingKeepsItsEnd",
                                  {Item(kMon, At(8), At(10), jtConnect), Item(kMon, At(12), At(14), jtAlarmRecord)},
                                  Item(kMon, At(10), At(12), jtRecord),
                                  {Item(kMon, At(8), At(10), jtConnect), Item(kMon, At(12), At(14), jtAlarmRecord),
                                   Item(kMon, At(10), At(12), jtRecord)}},
                      TInsertCase{"OtherDaysAreNotTouched",
                                  {Item(kTue, At(8), At(18), jtRecord), Item(kSun, At(0), At(23), jtRecord)},
                                  Item(kMon, At(10), At(12), jtRecord),
                                  {Item(kTue, At(8), At(18), jtRecord), Item(kSun, At(0), At(23), jtRecord),
                                   Item(kMon, At(10), At(12), jtRecord)}},
                      TInsertCase{
                          "MillisecondsApartDoNotTouch",
                          {Item(kMon, At(9), At(10, 59, 59, 999), jtRecord)},
                          Item(kMon, At(11), At(13), jtRecord),
                          {Item(kMon, At(9), At(10, 59, 59, 999), jtRecord), Item(kMon, At(11), At(13), jtRecord)}}),
    [](const auto& info) { return std::string(info.param.name); });

// AddItem goes through the same merging: 8-18 and 18-20 with one job share 18:00, so they join
// into one 8-20 item and Count is 1.
TEST(ShedulerItemsTest, AddItemInsertsAndClearEmpties) {
  TShedulerItems items;
  items.AddItem(kWed, jtAlarmRecord, At(8), At(18));
  items.AddItem(kWed, jtAlarmRecord, At(18), At(20));
  // ASSERT here, since Item(0) would otherwise read an item that may not exist.
  ASSERT_EQ(items.Count(), 1);
  EXPECT_EQ(items.Item(0), Item(kWed, At(8), At(20), jtAlarmRecord));
  items.Clear();
  EXPECT_EQ(items.Count(), 0);
}

// ------------------------------------------------------------ CurrentJob --

struct TMomentCase {
  const char* name;
  TDateTime moment;
  TJobType job;
};

class CurrentJobTest : public ::testing::TestWithParam<TMomentCase> {};

// Every case runs against the same four-call plan built below; only the clock moment and the
// expected job differ.
TEST_P(CurrentJobTest, FirstItemContainingTheMomentGivesTheJob) {
  TManualClock clock;
  TSheduler plan(clock);
  // Monday 8-18 recording with 10-12 on motion painted over it, Saturday
  // viewing, Sunday evening recording to the last millisecond.
  plan.Items().AddItem(kMon, jtRecord, At(8), At(18));
  // This cuts Monday's recording into 8-10 and 12-18, which stay ahead of the 10-12 item in the
  // list.
  plan.Items().AddItem(kMon, jtAlarmRecord, At(10), At(12));
  plan.Items().AddItem(kSat, jtConnect, At(0), At(1));
  // With kDayEnd as the end, 23:59:59.999 on Sunday still records, so kDayEnd reaches at least
  // that moment.
  plan.Items().AddItem(kSun, jtRecord, At(20), TShedulerItem::kDayEnd);
  // The clock passed to the constructor is what CurrentJob reads, so setting it picks the moment
  // checked.
  clock.Set(GetParam().moment);
  EXPECT_EQ(plan.CurrentJob(), GetParam().job);
}

// A moment inside no item gives jtDisconnect; only the weekday and time of day count, so Monday a
// week later at 9:00 still records, while the next Monday at midnight has no item.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurrentJobTest,
    ::testing::Values(TMomentCase{"BeforeTheStart", Moment(kMon, At(7, 59, 59, 999)), jtDisconnect},
                      TMomentCase{"AtTheStart", Moment(kMon, At(8)), jtRecord},
                      TMomentCase{"AtTheEnd", Moment(kMon, At(18)), jtRecord},
                      TMomentCase{"AfterTheEnd", Moment(kMon, At(18, 0, 0, 1)), jtDisconnect},
                      // 10:00 and 12:00 belong to both the cut-back items and
                      // the inserted one; the earlier in the list wins.
                      TMomentCase{"SharedStartGoesToTheEarlierItem", Moment(kMon, At(10)), jtRecord},
                      TMomentCase{"SharedEndGoesToTheEarlierItem", Moment(kMon, At(12)), jtRecord},
                      TMomentCase{"InsideTheInsertedItem", Moment(kMon, At(11)), jtAlarmRecord},
                      TMomentCase{"SameTimeOnAnotherDay", Moment(kTue, At(11)), jtDisconnect},
                      TMomentCase{"SaturdayIsDaySix", Moment(kSat, At(0, 30)), jtConnect},
                      TMomentCase{"SundayIsDaySeven", Moment(kSun, At(20)), jtRecord},
                      TMomentCase{"LastMillisecondOfTheWeek", Moment(kSun, At(23, 59, 59, 999)), jtRecord},
                      TMomentCase{"NextMondayMidnight", Moment(kSun + 1, At(0)), jtDisconnect},
                      TMomentCase{"AWeekLater", Moment(kMon + 7, At(9)), jtRecord}),
    [](const auto& info) { return std::string(info.param.name); });

// With no items and the switch never set, the plan is inactive and reports jtDisconnect.
TEST(ShedulerTest, EmptyPlanIsOffAndSwitchStartsOff) {
  TManualClock clock;
  const TSheduler plan(clock);
  EXPECT_FALSE(plan.Active());
  EXPECT_EQ(plan.CurrentJob(), jtDisconnect);
}

// ------------------------------------------------------------- Text form --

TEST(ShedulerItemTextTest, WritesWholeSecondsInTheRegionalLongTimeFormat) {
  // The default item is day 1, 0:00:00 to 23:59:59, job 0; hours carry no leading zero (8:05:00)
  // and the .999 of an 18:00:00.999 end is dropped rather than rounded.
  EXPECT_EQ(TShedulerItem{}.Text(), "1 0:00:00 23:59:59 0");
  EXPECT_EQ(Item(kSun, At(8, 5), At(18, 0, 0, 999), jtRecordAndAlarm).Text(), "7 8:05:00 18:00:00 5");
}

struct TParseCase {
  const char* name;
  const char* text;
  TShedulerItem item;
};

class ShedulerItemParseTest : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ShedulerItemParseTest, ReadsFieldByFieldWithFallbacks) {
  EXPECT_EQ(TShedulerItem::FromText(GetParam().text), GetParam().item);
}

// The trimmed text must split into exactly four blank-separated fields or the default item comes
// back; day and job are clamped to their ends (9 gives Sunday and jtRecordAndAlarm, 0 and -2 give
// Monday and jtDisconnect), unreadable ones give Monday and jtDisconnect, an unreadable start
// gives 0, an unreadable end kDayEnd, and an end before the start is swapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShedulerItemParseTest,
    ::testing::Values(
        TParseCase{"Plain", "3 8:00:00 18:30:15 2", Item(kWed, At(8), At(18, 30, 15), jtRecord)},
        TParseCase{"BlanksAroundAreRemoved", "  3 8:00:00 18:00:00 2 ", Item(kWed, At(8), At(18), jtRecord)},
        TParseCase{"DefaultTextEndsAtWholeSecond", "1 0:00:00 23:59:59 0", Item(kMon, 0, At(23, 59, 59), jtDisconnect)},
        TParseCase{"EndBeforeStartIsSwapped", "2 18:00:00 8:00:00 1", Item(kTue, At(8), At(18), jtConnect)},
        TParseCase{"EqualTimesStay", "2 9:00:00 9:00:00 1", Item(kTue, At(9), At(9), jtConnect)},
        TParseCase{"DayAndJobTooLarge", "9 8:00:00 9:00:00 9", Item(kSun, At(8), At(9), jtRecordAndAlarm)},
        TParseCase{"DayZeroAndNegativeJob", "0 8:00:00 9:00:00 -2", Item(kMon, At(8), At(9), jtDisconnect)},
        TParseCase{"UnreadableDayAndJob", "x 8:00:00 9:00:00 y", Item(kMon, At(8), At(9), jtDisconnect)},
        TParseCase{"UnreadableStart", "4 25:00:00 9:00:00 3", Item(4, 0, At(9), jtAlarmRecord)},
        TParseCase{"UnreadableEnd", "4 8:00:00 late 3", Item(4, At(8), TShedulerItem::kDayEnd, jtAlarmRecord)},
        TParseCase{"UnreadableStartAfterEndSwaps", "4 xx 0:00:00 3", Item(4, 0, 0, jtAlarmRecord)},
        TParseCase{"TwoBlanksMakeFiveFields", "3 8:00:00  18:00:00 2", TShedulerItem{}},
        TParseCase{"ThreeFields", "3 8:00:00 18:00:00", TShedulerItem{}}, TParseCase{"Empty", "", TShedulerItem{}}),
    [](const auto& info) { return std::string(info.param.name); });

// Round trips hold for these items because each has whole seconds, a start not after its end, and
// a day and job in range.
TEST(ShedulerItemTextTest, TextReadsBackAsTheSameItem) {
  for (const TShedulerItem& item :
       {Item(kMon, 0, At(23, 59, 59), jtDisconnect), Item(kSat, At(7, 3, 9), At(19, 45), jtAlarmNoRecord),
        Item(kSun, At(12), At(12), jtAlarmRecord)}) {
    EXPECT_EQ(TShedulerItem::FromText(item.Text()), item) << item.Text();
  }
}

// --------------------------------------------------------------- Section --

TEST(ShedulerSectionTest, MissingJob1ReadsTheDefaultItemAndJob2IsNeverRead) {
  TTempHome home;
  // Besides Active the section has two keys, so Job0 and Job1 are read: Job1 is absent and reads
  // as the default item text, and Job2 is never looked at.
  home.WriteFile("cam.cam",
                 "[Main]\r\nName=Gate\r\n"
                 "[Sheduler]\r\nActive=1\r\nJob0=3 8:00:00 18:00:00 2\r\nJob2=5 1:00:00 2:00:00 3\r\n");
  TManualClock clock;
  TSheduler plan(clock);
  // Loading succeeds because the file exists, even though one read key is missing.
  ASSERT_TRUE(plan.LoadSection(home / "cam.cam"));
  EXPECT_TRUE(plan.Active());
  // The default item lies on Monday, another day from Job0's Wednesday, so both survive and Job1
  // follows Job0.
  EXPECT_EQ(plan.Items().Items(), (std::vector<TShedulerItem>{Item(kWed, At(8), At(18), jtRecord),
                                                              Item(kMon, 0, At(23, 59, 59), jtDisconnect)}));
}

TEST(ShedulerSectionTest, KeysAreOnlyCountedAndItemsAreInsertedAgain) {
  TTempHome home;
  // Two keys besides the switch (any names, any case of "active"), so Job0
  // and Job1 are read; Job1 lies within Job0 with the same job and is dropped.
  home.WriteFile("cam.cam", "[Sheduler]\r\nACTIVE=0\r\nJob1=1 9:00:00 10:00:00 2\r\nJob0=1 8:00:00 18:00:00 2\r\n");
  TManualClock clock;
  TSheduler plan(clock);
  // Set beforehand so the check shows that ACTIVE=0 from the file replaces it, with the key
  // matched in any case.
  plan.SetActive(true);
  ASSERT_TRUE(plan.LoadSection(home / "cam.cam"));
  EXPECT_FALSE(plan.Active());
  // However the two keys are read, the 9-10 item with the same job lies inside 8-18 and merges
  // away, leaving one item.
  EXPECT_EQ(plan.Items().Items(), (std::vector<TShedulerItem>{Item(kMon, At(8), At(18), jtRecord)}));
}

TEST(ShedulerSectionTest, MissingFileEmptiesThePlanAndKeepsTheSwitch) {
  TTempHome home;
  TManualClock clock;
  TSheduler plan(clock);
  plan.SetActive(true);
  plan.Items().AddItem(kMon, jtRecord, At(8), At(18));
  // A missing file fails the load but still empties the items, while the switch keeps its value.
  EXPECT_FALSE(plan.LoadSection(home / "none.cam"));
  EXPECT_TRUE(plan.Active());
  EXPECT_EQ(plan.Items().Count(), 0);

  home.WriteFile("other.cam", "[Main]\r\nName=Gate\r\n");
  ASSERT_TRUE(plan.LoadSection(home / "other.cam"));
  // A file that exists but has no Sheduler section loads and turns the switch off.
  EXPECT_FALSE(plan.Active());
}

TEST(ShedulerSectionTest, SaveRewritesTheSectionLastAndReadsBackIdentically) {
  TTempHome home;
  home.WriteFile("cam.cam",
                 "[Main]\r\nName=Gate\r\n"
                 "[Sheduler]\r\nActive=0\r\nJob0=1 1:00:00 2:00:00 1\r\nJob1=1 3:00:00 4:00:00 1\r\nJob2=2 0:00:00 "
                 "1:00:00 1\r\n"
                 "[MotionDetector]\r\nRows=24\r\n");
  // Mode set before saving so the check below shows the rewrite keeps it.
  ASSERT_EQ(chmod((home / "cam.cam").c_str(), 0600), 0);
  TManualClock clock;
  TSheduler plan(clock);
  plan.SetActive(true);
  plan.Items().AddItem(kMon, jtRecord, At(8), At(18));
  plan.Items().AddItem(kMon, jtAlarmRecord, At(10), At(12));
  plan.Items().AddItem(kSun, jtConnect, At(21, 30, 5), At(23, 59, 59));
  ASSERT_TRUE(plan.SaveSection(home / "cam.cam"));

  const TIniFile ini(home / "cam.cam");
  // The Sheduler section is written after the sections that followed it in the file.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "MotionDetector", "Sheduler"}));
  // Old keys go: the section holds Active and one JobN per plan item, numbered from 0 in list
  // order, so the split 8-10 and 12-18 recording pieces come before the 10-12 motion item.
  EXPECT_EQ(ini.ReadSectionValues("Sheduler"),
            (std::vector<std::string>{"Active=1", "Job0=1 8:00:00 10:00:00 2", "Job1=1 12:00:00 18:00:00 2",
                                      "Job2=1 10:00:00 12:00:00 3", "Job3=7 21:30:05 23:59:59 1"}));
  EXPECT_EQ(ini.ReadString("Main", "Name", ""), "Gate");
  EXPECT_EQ(ini.ReadString("MotionDetector", "Rows", ""), "24");
  struct stat st {};
  ASSERT_EQ(stat((home / "cam.cam").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "camera files hold passwords";

  // A fresh plan reading the saved file gets back the same switch and the same item list.
  TSheduler loaded(clock);
  ASSERT_TRUE(loaded.LoadSection(home / "cam.cam"));
  EXPECT_TRUE(loaded.Active());
  EXPECT_EQ(loaded.Items().Items(), plan.Items().Items());
}

// The file as saved, byte for byte: an empty plan into no file, and a plan
// with every day and job into a camera file whose section stands between
// others and has more items than the plan.
TEST(ShedulerSectionTest, SavedSectionIsTheGoldenOne) {
  struct TCase {
    const char* golden;
    std::string before;  // UTF-8; empty: no file
    bool changed;
  };
  // The first case saves the default plan where no file exists; the second starts with eight job
  // keys and a section between two others, while the plan has only seven items, so surplus keys
  // must be dropped.
  const TCase cases[] = {
      {"plan-defaults.ini", "", false},
      {"plan-changed.ini",
       "[Main]\r\nName=Ворота\r\n[Sheduler]\r\nJob0=1 1:00:00 2:00:00 1\r\nActive=0\r\nJob1=1 3:00:00 "
       "4:00:00 1\r\nJob2=2 0:00:00 1:00:00 1\r\nJob3=2 5:00:00 6:00:00 1\r\nJob4=2 7:00:00 8:00:00 1\r\n"
       "Job5=2 9:00:00 10:00:00 1\r\nJob6=2 11:00:00 12:00:00 1\r\nJob7=2 13:00:00 14:00:00 1\r\n"
       "[MotionDetector]\r\nMask=маска.bmp\r\n",
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.golden);
    TTempHome home;
    // The UTF-8 text is converted to code page 1251 before writing, so the file bytes match what
    // the golden copy compares.
    if (!c.before.empty()) home.WriteFile("cam.cam", Utf8ToCp1251(c.before));
    TManualClock clock;
    TSheduler plan(clock);
    if (c.changed) {
      plan.SetActive(true);
      // Seven jobs, one per day, indexed by day - 1; jtRecord appears twice.
      const TJobType jobs[] = {jtDisconnect,    jtConnect,        jtRecord, jtAlarmRecord,
                               jtAlarmNoRecord, jtRecordAndAlarm, jtRecord};
      for (int day = kMon; day <= kSun; ++day)
        plan.Items().AddItem(day, jobs[day - 1], At(day, 5 * day, day), At(12 + day, 59, 59, 999));
    }
    ASSERT_TRUE(plan.SaveSection(home / "cam.cam"));
    // Byte-for-byte comparison with the stored golden file named by the case.
    EXPECT_TRUE(testing::MatchesGolden(home.ReadFile("cam.cam"), c.golden));

    TSheduler loaded(clock);
    ASSERT_TRUE(loaded.LoadSection(home / "cam.cam"));
    EXPECT_EQ(loaded.Active(), plan.Active());
    EXPECT_EQ(loaded.Items().Count(), plan.Items().Count());
  }
}

// --------------------------------------------------------------- Actions --

using A = TJobAction;

struct TActionCase {
  const char* name;
  TJobType job;
  TJobCameraState state;
  std::vector<TJobAction> actions;
};

// Designated initializers leave every flag not named false; connecting and connected are separate
// flags.
constexpr TJobCameraState kIdle{};
constexpr TJobCameraState kConnecting{.isConnecting = true};
constexpr TJobCameraState kViewing{.isConnected = true};
constexpr TJobCameraState kRecording{.isConnected = true, .enableRecording = true};
constexpr TJobCameraState kOnMotion{.isConnected = true, .enableRecording = true, .motionDetection = true};

class JobActionsTest : public ::testing::TestWithParam<TActionCase> {};

// JobActions gives the operations needed to bring the camera from its state to the job, in the
// order the camera must run them.
TEST_P(JobActionsTest, GivesTheCameraOperationsInOrder) {
  EXPECT_EQ(JobActions(GetParam().job, GetParam().state), GetParam().actions);
}

// Off disconnects and stops both recording and detection for any non-idle camera; a viewing job
// connects an idle camera and stops both, but leaves a connected one alone; a connecting camera is
// not connected again; recording from motion mode only stops detection; the two alarm jobs give
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobActionsTest,
    ::testing::Values(
        TActionCase{"OffLeavesAnIdleCamera", jtDisconnect, kIdle, {}},
        TActionCase{"OffStopsAConnectingCamera",
                    jtDisconnect,
                    kConnecting,
                    {A::Disconnect, A::StopRecording, A::StopMotionDetection}},
        TActionCase{"OffStopsARecordingCamera",
                    jtDisconnect,
                    kOnMotion,
                    {A::Disconnect, A::StopRecording, A::StopMotionDetection}},
        TActionCase{
            "ViewConnectsAnIdleCamera", jtConnect, kIdle, {A::Connect, A::StopRecording, A::StopMotionDetection}},
        TActionCase{"ViewLeavesAConnectedCameraAsItIs", jtConnect, kOnMotion, {}},
        TActionCase{"RecordConnectsAndStartsRecording", jtRecord, kIdle, {A::Connect, A::StartRecording}},
        TActionCase{"RecordWhileConnecting", jtRecord, kConnecting, {A::StartRecording}},
        TActionCase{"RecordStopsMotionDetection", jtRecord, kOnMotion, {A::StopMotionDetection}},
        TActionCase{"RecordAlreadyRecording", jtRecord, kRecording, {}},
        TActionCase{"OnMotionFromIdle", jtAlarmRecord, kIdle, {A::Connect, A::StartRecording, A::StartMotionDetection}},
        TActionCase{"OnMotionFromViewing", jtAlarmRecord, kViewing, {A::StartRecording, A::StartMotionDetection}},
        TActionCase{"OnMotionFromRecording", jtAlarmRecord, kRecording, {A::StartMotionDetection}},
        TActionCase{"OnMotionAlreadyOn", jtAlarmRecord, kOnMotion, {}},
        TActionCase{"AlarmNoRecordDoesNothing", jtAlarmNoRecord, kIdle, {}},
        TActionCase{"RecordAndAlarmDoesNothing", jtRecordAndAlarm, kOnMotion, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A camera that only keeps the state the actions change, driven the way the
// camera's one-second timer drives the real one.
struct TFakeCamera {
  // Only these flags are kept; isConnecting is never set or cleared by any action.
  TJobCameraState state;
  void Tick(const TSheduler& plan) {
    // An inactive plan changes nothing, whatever job the moment falls in.
    if (!plan.Active()) return;
    // Actions are applied in the order JobActions returns them; each sets or clears one flag.
    for (TJobAction action : JobActions(plan.CurrentJob(), state)) {
      switch (action) {
        case A::Connect:
          state.isConnected = true;
          break;
        case A::Disconnect:
          state.isConnected = false;
          break;
        case A::StartRecording:
          state.enableRecording = true;
          break;
        case A::StopRecording:
          state.enableRecording = false;
          break;
        case A::StartMotionDetection:
          state.motionDetection = true;
          break;
        case A::StopMotionDetection:
          state.motionDetection = false;
          break;
      }
    }
  }
};

TEST(ShedulerTimerTest, CameraRecordsOnMondayFromEightToSixBothEndsIncluded) {
  TManualClock clock;
  TSheduler plan(clock);
  plan.Items().AddItem(kMon, jtRecord, At(8), At(18));
  TFakeCamera camera;
  // Starts connected, so the first inactive tick shows that no action is applied while the switch
  // is off.
  camera.state = kViewing;

  clock.Set(Moment(kMon, At(12)));
  camera.Tick(plan);
  EXPECT_FALSE(camera.state.enableRecording) << "the switch is off";

  // From here on each tick follows the plan.
  plan.SetActive(true);
  // 7:59:59 disconnects the viewing camera; 8:00 and 18:00 both record; 18:00:01 stops; Tuesday
  // stays off; Monday a week later records again.
  const struct {
    TDateTime moment;
    bool connected;
    bool recording;
  } steps[] = {
      {Moment(kMon, At(7, 59, 59)), false, false}, {Moment(kMon, At(8)), true, true},
      {Moment(kMon, At(18)), true, true},          {Moment(kMon, At(18, 0, 1)), false, false},
      {Moment(kTue, At(12)), false, false},        {Moment(kMon + 7, At(8, 0, 1)), true, true},
  };
  for (const auto& step : steps) {
    clock.Set(step.moment);
    camera.Tick(plan);
    EXPECT_EQ(camera.state.isConnected, step.connected) << step.moment;
    EXPECT_EQ(camera.state.enableRecording, step.recording) << step.moment;
    // Motion detection never turns on, since only jtRecord is planned.
    EXPECT_FALSE(camera.state.motionDetection);
  }
}

}  // namespace
}  // namespace norvista
