// The watchdog's rules against a fake system and a clock the tests move:
// the check in its order with both counters, the load rule, the periodic
// rule over hours, days, weekdays and months, and every message it logs.
#include "watchdog/core/WatchdogMonitor.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "tests/watchdog/FakeWatchdogSystem.h"

namespace norvista {
namespace {

using testing::TFakeSystem;

// At builds a TDateTime from calendar fields through EncodeDateTime, with the time parts
// defaulting to zero, so At(2025, 3, 10) is the first moment of that day.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0) {
  return EncodeDateTime({year, month, day}, {hour, minute, second, msec});
}

// The fixture gives each test a monitor wired to the fake system, a clock that moves only when
// told, a queue of load readings and a list that collects every logged line.
class WatchdogMonitorTest : public ::testing::Test {
 protected:
  // m_monitor is declared last, so m_system, m_clock, m_loads and m_log are already constructed
  // when it receives them. Its load source calls NextLoad through the captured this.
  WatchdogMonitorTest() : m_monitor(m_system, m_clock, [this] { return NextLoad(); }) {
    m_monitor.OnLog = [this](const std::string& line) { m_log.push_back(line); };
    m_settings.path = "/opt/norvista/norvista";
    m_settings.windowName = "Velmora Norvista";
    m_settings.procName = "norvista";
    m_monitor.SetSettings(m_settings);
    // Reset after SetSettings zeroes both counters and sets the reference time to the clock's
    // 10:00 start.
    m_monitor.Reset();
  }

  // Queued readings are handed out in order. An empty queue yields 0.5, which is below every limit
  // the tests use, so extra checks never count as load.
  double NextLoad() {
    if (m_loads.empty()) return 0.5;
    const double load = m_loads.front();
    m_loads.pop_front();
    return load;
  }
  // Settings are replaced and the monitor reset together, so each case starts with zero counters
  // and a reference time at the current clock. m_system is not touched here, so cases that need
  // fresh call records assign a new TFakeSystem themselves.
  void Use(const TWatchdogSettings& s) {
    m_settings = s;
    m_monitor.SetSettings(s);
    m_monitor.Reset();
  }
  // The collected lines are returned and the list is emptied, so each expectation sees only the
  // lines logged since the previous call.
  std::vector<std::string> TakeLog() { return std::exchange(m_log, {}); }

  TFakeSystem m_system;
  TManualClock m_clock{At(2025, 2, 15, 10, 0, 0)};
  std::deque<double> m_loads;
  std::vector<std::string> m_log;
  TWatchdogSettings m_settings;
  TWatchdogMonitor m_monitor;
};

TEST_F(WatchdogMonitorTest, AnsweringProgramKeepsTheCounterAtZeroAndLogsNothing) {
  TWatchdogSettings s = m_settings;
  s.restartProgramIfNotResponding = true;
  s.programNotRespondingCount = 1;
  Use(s);
  // With a count of 1, a single failed check would already restart the program. Five checks with
  // no action therefore show that each one passed.
  for (int i = 0; i < 5; ++i) m_monitor.tmrMainTimer();
  EXPECT_EQ(m_monitor.FailureCount(), 0);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_TRUE(m_system.Actions().empty());
  // The process is asked first, then the window.
  EXPECT_EQ(m_system.calls[0], "exists norvista");
  EXPECT_EQ(m_system.calls[1], "window Velmora Norvista");
}

TEST_F(WatchdogMonitorTest, MissingWindowRestartsTheProgramOnTheFifthCheck) {
  TWatchdogSettings s = m_settings;
  s.restartProgramIfNotResponding = true;
  s.programNotRespondingCount = 5;
  Use(s);
  m_system.windowResponding = false;
  for (int i = 1; i <= 4; ++i) {
    m_monitor.tmrMainTimer();
    EXPECT_EQ(m_monitor.FailureCount(), i);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Program not responding!"});
  }
  EXPECT_TRUE(m_system.Actions().empty());

  // The fifth failure reaches the count of 5. That check logs its own failure line first, then the
  // restart, and the counter drops to 0.
  m_monitor.tmrMainTimer();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Program not responding!", "Program restarting..."}));
  // Every process of the name goes before the program file starts again.
  EXPECT_EQ(m_system.Actions(), (std::vector<std::string>{"kill norvista", "start /opt/norvista/norvista"}));
  EXPECT_EQ(m_monitor.FailureCount(), 0);

  // The restarted program gets the same number of checks again.
  m_system.calls.clear();
  for (int i = 0; i < 4; ++i) m_monitor.tmrMainTimer();
  EXPECT_TRUE(m_system.Actions().empty());
  m_system.windowResponding = true;
  // After four further failures the counter stands at 4. A passing check sets it back to 0 rather
  // than leaving it there.
  m_monitor.tmrMainTimer();
  EXPECT_EQ(m_monitor.FailureCount(), 0);
}

TEST_F(WatchdogMonitorTest, MissingProcessIsLoggedByNameCountsTowardsBothRulesAndLeavesTheWindowAlone) {
  // The same scenario runs with a named and an empty process name. The name is inserted verbatim,
  // so an empty one gives "Process  not found!" with two spaces.
  for (const std::string name : {"norvista", ""}) {
    TWatchdogSettings s = m_settings;
    s.procName = name;
    s.restartCompIfNotResponding = true;
    s.computerNotRespondingCount = 2;
    Use(s);
    // m_system is assigned in place, not replaced, so the monitor keeps using the same object with
    // fresh state and empty call records.
    m_system = TFakeSystem();
    m_system.processExists = false;
    m_monitor.tmrMainTimer();
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Process " + name + " not found!"});
    m_monitor.tmrMainTimer();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Process " + name + " not found!", "Windows restarting..."}));
    EXPECT_EQ(m_system.Actions(), std::vector<std::string>{"reboot"});
    // No call starting with "window" means the window is never asked once the process is missing.
    for (const auto& call : m_system.calls) EXPECT_FALSE(call.starts_with("window")) << call;
  }
}

TEST_F(WatchdogMonitorTest, WithBothRulesTheRebootComesOnlyWhenItsCountIsTheSmallerOne) {
  struct TCase {
    int programCount;
    int compCount;
    std::vector<std::string> actionsAfterSixChecks;
  };
  const std::vector<TCase> cases = {
      // The reboot count is reached first; refused, the count goes on to the
      // program restart.
      {3,
       2,
       {"reboot", "kill norvista", "start /opt/norvista/norvista", "reboot", "kill norvista",
        "start /opt/norvista/norvista"}},
      // The program restart resets the counter first, every time.
      {2,
       3,
       {"kill norvista", "start /opt/norvista/norvista", "kill norvista", "start /opt/norvista/norvista",
        "kill norvista", "start /opt/norvista/norvista"}},
      // Equal counts: the restart runs, then the reset counter is too low.
      {2,
       2,
       {"kill norvista", "start /opt/norvista/norvista", "kill norvista", "start /opt/norvista/norvista",
        "kill norvista", "start /opt/norvista/norvista"}},
  };
  for (const TCase& c : cases) {
    TWatchdogSettings s = m_settings;
    s.restartProgramIfNotResponding = true;
    s.programNotRespondingCount = c.programCount;
    s.restartCompIfNotResponding = true;
    s.computerNotRespondingCount = c.compCount;
    Use(s);
    m_system = TFakeSystem();
    m_system.windowResponding = false;  // a refused reboot leaves it running
    // A trace of the first case (program 3, reboot 2): check 2 reaches 2 and reboots (refused);
    // check 3 reaches 3, restarts and resets; checks 5 and 6 repeat the pattern. In the second
    // case the counter is reset at 2, 4 and 6 and never reaches 3.
    for (int i = 0; i < 6; ++i) m_monitor.tmrMainTimer();
    EXPECT_EQ(m_system.Actions(), c.actionsAfterSixChecks) << c.programCount << " " << c.compCount;
  }
}

TEST_F(WatchdogMonitorTest, AnAcceptedRebootEndsTheWatchAndARefusedOneIsTriedAgain) {
  TWatchdogSettings s = m_settings;
  s.restartCompIfNotResponding = true;
  s.computerNotRespondingCount = 1;
  s.periodicalRestartComp = true;
  s.everyHour = 1;
  Use(s);
  // A missing process fails every check, and a count of 1 asks for a reboot on each one. The fake
  // refuses reboots until rebootAccepted is set.
  m_system.processExists = false;

  m_monitor.tmrMainTimer();
  m_monitor.tmrMainTimer();
  EXPECT_EQ(m_system.Actions(), (std::vector<std::string>{"reboot", "reboot"}));
  EXPECT_FALSE(m_monitor.RebootAccepted());
  TakeLog();

  int accepted = 0;
  // OnRebootAccepted must fire exactly once, on the check whose reboot the fake accepts.
  m_monitor.OnRebootAccepted = [&] { ++accepted; };
  m_system.rebootAccepted = true;
  m_monitor.tmrMainTimer();
  EXPECT_EQ(accepted, 1);
  EXPECT_TRUE(m_monitor.RebootAccepted());
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Process norvista not found!", "Windows restarting..."}));

  // The computer is going down: no further checks, no periodic restart.
  m_system.calls.clear();
  // Two hours pass, so the hourly periodic rule would be due if the watch were still running.
  m_clock.AdvanceSeconds(7200);
  m_monitor.tmrMainTimer();
  m_monitor.tmrTimeTimer();
  EXPECT_TRUE(m_system.calls.empty());
  EXPECT_TRUE(TakeLog().empty());
}

TEST(WatchdogMonitorRounding, HalvesGoToTheEvenNumber) {
  const std::vector<std::pair<double, std::int64_t>> cases = {
      {89.5, 90}, {90.5, 90}, {89.4, 89}, {0.5, 0}, {1.5, 2}, {97.5, 98}, {98.5, 98}, {100.5, 100}, {98.51, 99}};
  // Exact halves go to the even neighbour, so 89.5 and 90.5 both give 90. Every other value goes
  // to the nearest integer, and 98.51 is just past the half, giving 99.
  for (const auto& [value, rounded] : cases) EXPECT_EQ(TWatchdogMonitor::RoundHalfEven(value), rounded) << value;
}

TEST_F(WatchdogMonitorTest, LoadAtTheLimitForTheCountRestartsTheProgram) {
  TWatchdogSettings s = m_settings;
  s.restartProgramIfMaxCpuUsage = true;
  s.maxCpuUsage = 98;
  s.maxCpuUsageCount = 2;
  Use(s);
  // Readings 97, 98 and 98 once rounded, halves to even.
  m_loads = {97.4, 98.5, 97.5};
  m_monitor.tmrMainTimer();
  EXPECT_EQ(m_monitor.LoadCount(), 0);
  m_monitor.tmrMainTimer();
  EXPECT_EQ(m_monitor.LoadCount(), 1);
  EXPECT_TRUE(m_system.Actions().empty());
  m_monitor.tmrMainTimer();
  EXPECT_EQ(m_system.Actions(), (std::vector<std::string>{"kill norvista", "start /opt/norvista/norvista"}));
  // The window answers here, so the load restart logs only its own line.
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"Program restarting..."});
  EXPECT_EQ(m_monitor.LoadCount(), 0);

  // A reading below the limit starts the count again.
  m_system.calls.clear();
  // These readings round to 100, 97 and 100. The middle one drops the count to zero, and the last
  // brings it back to 1, short of the count of 2.
  m_loads = {99.5, 97.4, 99.5};
  for (int i = 0; i < 3; ++i) m_monitor.tmrMainTimer();
  EXPECT_EQ(m_monitor.LoadCount(), 1);
  EXPECT_TRUE(m_system.Actions().empty());
}

TEST_F(WatchdogMonitorTest, LoadRuleWithBothFlagsRestartsThenRebootsAndWithNoneKeepsCounting) {
  TWatchdogSettings s = m_settings;
  s.restartProgramIfMaxCpuUsage = true;
  s.restartCompIfMaxCpuUsage = true;
  s.maxCpuUsageCount = 1;
  s.maxCpuUsage = 50;
  Use(s);
  m_system.windowResponding = false;  // the failure counter is reset too
  m_loads = {80.5};
  // A single reading of 80.5 rounds to 80, above the limit of 50 with a count of 1. In this one
  // check the program is restarted and then a reboot is asked.
  m_monitor.tmrMainTimer();
  // The not-responding rule is off, yet the failure line is still logged, and the restart zeroes
  // the failure counter as well.
  EXPECT_EQ(m_system.Actions(), (std::vector<std::string>{"kill norvista", "start /opt/norvista/norvista", "reboot"}));
  EXPECT_EQ(TakeLog(),
            (std::vector<std::string>{"Program not responding!", "Program restarting...", "Windows restarting..."}));
  EXPECT_EQ(m_monitor.FailureCount(), 0);
  EXPECT_EQ(m_monitor.LoadCount(), 0);

  s.restartProgramIfMaxCpuUsage = false;
  s.restartCompIfMaxCpuUsage = false;
  Use(s);
  m_system = TFakeSystem();
  m_loads = {80.5, 80.5, 80.5};
  // With both load flags off the counter still grows each check, reaching 3, but nothing acts on
  // it.
  for (int i = 0; i < 3; ++i) m_monitor.tmrMainTimer();
  EXPECT_EQ(m_monitor.LoadCount(), 3);
  EXPECT_TRUE(m_system.Actions().empty());
}

// Moves the clock in half-second ticks of the periodic timer until the
// rule acts or `limitMs` has passed; the moment it acted (in milliseconds
// since 1899-12-30), or 0.
std::int64_t RunPeriodic(TManualClock& clock, TWatchdogMonitor& monitor, TFakeSystem& system, std::int64_t limitMs,
                         std::int64_t stepMs = 500) {
  // Each pass ticks first, then looks for actions, then advances the clock. The returned moment is
  // therefore the clock at the tick that acted, and the tick at exactly limitMs is included. A
  // result of 0 means nothing acted.
  for (std::int64_t passed = 0; passed <= limitMs; passed += stepMs) {
    monitor.tmrTimeTimer();
    if (!system.Actions().empty()) return DateTimeToMSecs(clock.Now());
    clock.Advance(stepMs);
  }
  return 0;
}

TEST_F(WatchdogMonitorTest, EveryNHoursAndDaysCountWholeSpansFromTheReferenceTime) {
  struct TCase {
    std::int32_t type;
    std::int32_t hours;
    std::int32_t days;
    std::int64_t dueAfterMs;
  };
  // In the day case, everyHour is 24 but the rule uses only everyDay, so the restart comes after 2
  // days.
  const std::vector<TCase> cases = {
      {prtEveryHours, 3, 1, 3 * 3'600'000LL},
      {prtEveryHours, 1, 1, 3'600'000LL},
      {prtEveryDays, 24, 2, 2 * kMSecsPerDay},
  };
  for (const TCase& c : cases) {
    TWatchdogSettings s = m_settings;
    s.periodicalRestartProgram = true;
    s.periodicalRestartType = c.type;
    s.everyHour = c.hours;
    s.everyDay = c.days;
    Use(s);
    m_system = TFakeSystem();
    const TDateTime start = m_clock.Now();
    // Half a second short of the span: not yet.
    m_clock.Advance(c.dueAfterMs - 500);
    m_monitor.tmrTimeTimer();
    EXPECT_TRUE(m_system.Actions().empty()) << c.type;
    m_clock.Advance(500);
    m_monitor.tmrTimeTimer();
    EXPECT_EQ(m_system.Actions(), (std::vector<std::string>{"kill norvista", "start /opt/norvista/norvista"}));
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Program restarting..."});
    // The reference time moves to the restart moment, exactly the span after start, even though
    // the clock got there in two steps.
    EXPECT_EQ(MilliSecondsBetween(m_monitor.ReferenceTime(), start), c.dueAfterMs);
    // The next one is measured from this restart.
    m_system.calls.clear();
    m_clock.Advance(c.dueAfterMs - 500);
    m_monitor.tmrTimeTimer();
    EXPECT_TRUE(m_system.Actions().empty());
  }
}

TEST_F(WatchdogMonitorTest, WeekdayRestartComesOnTheChosenDayOnceADayHasPassed) {
  // Sunday 23:00: Monday begins within the hour, but a whole day has passed
  // only at 23:00 on Monday.
  m_clock.Set(At(2025, 3, 2, 23, 0, 0));
  // DayOfWeek counts from Sunday as 1, while everyDayOfWeek counts from Monday as 0.
  ASSERT_EQ(DayOfWeek(m_clock.Now()), 1);  // Sunday
  TWatchdogSettings s = m_settings;
  s.periodicalRestartComp = true;
  s.periodicalRestartType = prtEveryDayOfWeek;
  s.everyDayOfWeek = 0;  // Monday
  Use(s);

  EXPECT_EQ(RunPeriodic(m_clock, m_monitor, m_system, 2 * kMSecsPerDay, 60'000),
            DateTimeToMSecs(At(2025, 3, 3, 23, 0, 0)));
  EXPECT_EQ(m_system.Actions(), std::vector<std::string>{"reboot"});
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"Windows restarting..."});
  // The next Monday, as soon as it begins.
  m_system.calls.clear();
  // The reference time is now Monday 23:00. Next Monday 00:00 is 6 days and 1 hour later, more
  // than a day, so the rule acts at the first tick of that day.
  EXPECT_EQ(RunPeriodic(m_clock, m_monitor, m_system, 8 * kMSecsPerDay, 60'000),
            DateTimeToMSecs(At(2025, 3, 10, 0, 0, 0)));

  // Tuesday is 1.
  s.everyDayOfWeek = 1;
  // Use resets the reference time to Monday 10 March 00:00. Tuesday 00:00 is exactly one day later
  // and acts at once, so a span of exactly one day counts as passed.
  Use(s);
  m_system.calls.clear();
  EXPECT_EQ(RunPeriodic(m_clock, m_monitor, m_system, 8 * kMSecsPerDay, 60'000),
            DateTimeToMSecs(At(2025, 3, 11, 0, 0, 0)));
}

TEST_F(WatchdogMonitorTest, DayOfMonthAfterTheFifteenthOfFebruarySkipsMarchAndComesInApril) {
  m_clock.Set(At(2025, 2, 15, 10, 0, 0));
  TWatchdogSettings s = m_settings;
  s.periodicalRestartProgram = true;
  s.periodicalRestartType = prtEveryDayOfMonth;
  s.everyDayOfMonth = 15;
  Use(s);
  // 15 March is only 28 days on: shorter than a month of 30.4375 days.
  EXPECT_EQ(RunPeriodic(m_clock, m_monitor, m_system, 70 * kMSecsPerDay, 3'600'000),
            DateTimeToMSecs(At(2025, 4, 15, 0, 0, 0)));
  // 30.4375 days is 2,629,800,000 ms.
  EXPECT_EQ(TWatchdogMonitor::kMonthMs, static_cast<std::int64_t>(30.4375 * kMSecsPerDay));
}

TEST_F(WatchdogMonitorTest, PeriodicRulePrefersTheProgramIgnoresUnknownTypesAndNeedsAFlag) {
  TWatchdogSettings s = m_settings;
  s.everyHour = 1;
  // Both flags set by hand: the program is restarted, the computer is not.
  s.periodicalRestartProgram = true;
  s.periodicalRestartComp = true;
  Use(s);
  // The default restart type with everyHour = 1 makes the rule due after one hour.
  m_clock.AdvanceSeconds(3600);
  m_monitor.tmrTimeTimer();
  EXPECT_EQ(m_system.Actions(), (std::vector<std::string>{"kill norvista", "start /opt/norvista/norvista"}));

  // Types outside the known ones never act, even after 400 days.
  for (const std::int32_t type : {0, 5, -1}) {
    s.periodicalRestartType = type;
    Use(s);
    m_system = TFakeSystem();
    m_clock.AdvanceSeconds(400 * 86400);
    m_monitor.tmrTimeTimer();
    EXPECT_TRUE(m_system.Actions().empty()) << type;
  }

  s.periodicalRestartType = prtEveryHours;
  s.periodicalRestartProgram = false;
  s.periodicalRestartComp = false;
  Use(s);
  // With both flags off, 48 hours pass without any action, whatever the type.
  m_clock.AdvanceSeconds(48 * 3600);
  m_monitor.tmrTimeTimer();
  EXPECT_TRUE(m_system.Actions().empty());
}

TEST_F(WatchdogMonitorTest, ResetStartsCountersAndThePeriodAfresh) {
  TWatchdogSettings s = m_settings;
  s.periodicalRestartProgram = true;
  s.everyHour = 2;
  Use(s);
  m_system.windowResponding = false;
  m_loads = {99.5, 99.5};
  m_monitor.tmrMainTimer();
  m_monitor.tmrMainTimer();
  EXPECT_EQ(m_monitor.FailureCount(), 2);
  EXPECT_EQ(m_monitor.LoadCount(), 2);

  // Trace: the reference time starts at 10:00, and Reset at 11:00 moves it there. 12:00 is only an
  // hour on, and 13:00 completes two hours.
  m_clock.AdvanceSeconds(3600);
  m_monitor.Reset();
  EXPECT_EQ(m_monitor.FailureCount(), 0);
  EXPECT_EQ(m_monitor.LoadCount(), 0);
  EXPECT_EQ(DateTimeToMSecs(m_monitor.ReferenceTime()), DateTimeToMSecs(m_clock.Now()));
  // Two hours from the reset, not from the start.
  m_clock.AdvanceSeconds(3600);
  m_monitor.tmrTimeTimer();
  EXPECT_TRUE(m_system.Actions().empty());
  m_clock.AdvanceSeconds(3600);
  m_monitor.tmrTimeTimer();
  EXPECT_FALSE(m_system.Actions().empty());
}

TEST(WatchdogMonitorInterval, TheCheckPeriodIsTheAbsoluteInterval) {
  TFakeSystem system;
  TManualClock clock;
  // An empty load source is passed because no check runs in this test.
  TWatchdogMonitor monitor(system, clock, {});
  // INT_MIN's magnitude, 2147483648, does not fit in 32 bits, so the period is compared as a
  // 64-bit value.
  const std::vector<std::pair<std::int32_t, std::int64_t>> cases = {
      {10000, 10000}, {-15000, 15000}, {0, 0}, {INT_MIN, 2147483648LL}};
  for (const auto& [stored, period] : cases) {
    TWatchdogSettings s;
    s.checkInterval = stored;
    monitor.SetSettings(s);
    EXPECT_EQ(monitor.CheckIntervalMs(), period) << stored;
  }
}

}  // namespace
}  // namespace norvista
