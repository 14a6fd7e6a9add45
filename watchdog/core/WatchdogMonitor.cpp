/*
 * Decides when to restart the watched program or the computer. tmrMainTimer runs once per check:
 * it counts failed checks (process missing or window hung) and high-load checks against the
 * settings' limits. tmrTimeTimer handles periodic restarts, measured from a reference time. Once
 * the system accepts a reboot, both do nothing more.
 */
#include "watchdog/core/WatchdogMonitor.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "common/DateTime.h"

namespace norvista {

TWatchdogMonitor::TWatchdogMonitor(TWatchdogSystem& system, const TClock& clock, TLoadReader load)
    : m_system(system), m_clock(clock), m_load(std::move(load)), m_referenceTime(clock.Now()) {}

// Both counters go to zero, and the next periodic restart is measured from now.
void TWatchdogMonitor::Reset() {
  m_failureCount = 0;
  m_loadCount = 0;
  m_referenceTime = m_clock.Now();
}

std::int64_t TWatchdogMonitor::CheckIntervalMs() const { return std::llabs(std::int64_t{m_settings.checkInterval}); }

// Halves go to the even neighbour: 24.5 gives 24, 25.5 gives 26.
std::int64_t TWatchdogMonitor::RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  auto result = static_cast<std::int64_t>(floor);
  if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0)) ++result;
  return result;
}

void TWatchdogMonitor::Log(const std::string& message) {
  if (OnLog) OnLog(message);
}

void TWatchdogMonitor::RestartProgram(const std::string& path) {
  // Matching processes are killed and waited for before the new one starts, so the fresh copy is
  // not among those killed.
  m_system.KillProcesses(m_settings.procName);
  m_system.StartProgram(path);
}

bool TWatchdogMonitor::RestartComputer() {
  if (!m_system.RestartComputer()) return false;
  m_rebootAccepted = true;
  if (OnRebootAccepted) OnRebootAccepted();
  return true;
}

void TWatchdogMonitor::tmrMainTimer() {
  // The computer is going down: nothing more to decide.
  if (m_rebootAccepted) return;
  const TWatchdogSettings& s = m_settings;

  // A missing process counts as a failure without a window lookup; a found one resets the count
  // only when its window answers.
  if (!m_system.ProcessExists(s.procName)) {
    ++m_failureCount;
    Log("Process " + s.procName + " not found!");
  } else if (m_system.WindowResponding(s.windowName)) {
    m_failureCount = 0;
  } else {
    ++m_failureCount;
    Log("Program not responding!");
  }

  if (s.restartProgramIfNotResponding && m_failureCount >= s.programNotRespondingCount) {
    Log("Program restarting...");
    RestartProgram(s.path);
    m_failureCount = 0;
  }
  // Looks at the counter as the program restart left it: with both rules on,
  // the reboot only comes when its count is the smaller one.
  if (s.restartCompIfNotResponding && m_failureCount >= s.computerNotRespondingCount) {
    Log("Windows restarting...");
    // An accepted reboot ends the check before the load test. A refused one leaves the counter as
    // it is, so the next check tries again.
    if (RestartComputer()) return;
  }

  // With no load reader the load is 0, below any positive limit.
  const std::int64_t load = m_load ? RoundHalfEven(m_load()) : 0;
  if (load < s.maxCpuUsage) {
    m_loadCount = 0;
  } else {
    ++m_loadCount;
  }
  // With neither flag set the load counter keeps growing.
  if (m_loadCount >= s.maxCpuUsageCount) {
    if (s.restartProgramIfMaxCpuUsage) {
      Log("Program restarting...");
      m_failureCount = 0;
      m_loadCount = 0;
      RestartProgram(s.path);
    }
    if (s.restartCompIfMaxCpuUsage) {
      m_failureCount = 0;
      m_loadCount = 0;
      Log("Windows restarting...");
      RestartComputer();
    }
  }
}

bool TWatchdogMonitor::PeriodDue(TDateTime now) const {
  const std::int64_t spanMs = MilliSecondsBetween(now, m_referenceTime);
  const std::int64_t hours = spanMs / 3'600'000;
  const std::int64_t days = spanMs / kMSecsPerDay;
  const std::int64_t months = spanMs / kMonthMs;
  switch (m_settings.periodicalRestartType) {
    case prtEveryHours:
      return hours >= m_settings.everyHour;
    case prtEveryDays:
      return days >= m_settings.everyDay;
    case prtEveryDayOfWeek: {
      // DayOfWeek counts from Sunday = 1; the setting from Monday = 0.
      const int weekday = (DayOfWeek(now) + 5) % 7;
      // Requiring a day since the reference stops a second restart on the same matching day; the
      // monthly case needs a full kMonthMs span.
      return weekday == m_settings.everyDayOfWeek && days >= 1;
    }
    case prtEveryDayOfMonth:
      return DecodeDate(now).day == m_settings.everyDayOfMonth && months >= 1;
    default:
      return false;
  }
}

void TWatchdogMonitor::tmrTimeTimer() {
  if (m_rebootAccepted) return;
  if (!m_settings.periodicalRestartProgram && !m_settings.periodicalRestartComp) return;
  const TDateTime now = m_clock.Now();
  if (!PeriodDue(now)) return;
  // The reference moves before acting, so a refused reboot waits a whole period rather than
  // retrying on each tick.
  m_referenceTime = now;
  // With both periodic flags set, only the program is restarted.
  if (m_settings.periodicalRestartProgram) {
    Log("Program restarting...");
    RestartProgram(m_settings.path);
  } else {
    Log("Windows restarting...");
    RestartComputer();
  }
}

}  // namespace norvista
