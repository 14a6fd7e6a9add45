// `TWatchdogMonitor`: the watchdog's rules. On every tick of the check timer
// (`tmrMainTimer`) it checks that the program's process exists and that its
// window answers, counts failed checks and checks at or above the load
// limit, and restarts the program or reboots the computer when a count is
// reached; on every tick of the 500 ms timer (`tmrTimeTimer`) it applies the
// periodic restart. Every message goes out through `OnLog`.
//
// The timers themselves belong to the caller: it runs a check timer with
// CheckIntervalMs() (stopped at 0) and calls Reset() at start and after each
// change of the settings.
//
// Used on the user-interface thread only. Borrows the system and the clock,
// which must outlive it; owns nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/Clock.h"
#include "watchdog/core/WatchdogSettings.h"
#include "watchdog/core/WatchdogSystem.h"

namespace norvista {

class TWatchdogMonitor {
 public:
  // A month of the periodic rule, in milliseconds (30.4375 days).
  static constexpr std::int64_t kMonthMs = 2'629'800'000;
  // The load in percent (the meter's reading, rounded here).
  using TLoadReader = std::function<double()>;

  TWatchdogMonitor(TWatchdogSystem& system, const TClock& clock, TLoadReader load);

  void SetSettings(const TWatchdogSettings& settings) { m_settings = settings; }
  const TWatchdogSettings& Settings() const { return m_settings; }

  // Both counters to 0, the periodic reference time to now.
  void Reset();
  // The check timer's period: |CheckInterval|; 0 stops the checks.
  std::int64_t CheckIntervalMs() const;

  // One check.
  void tmrMainTimer();
  // The periodic rule.
  void tmrTimeTimer();

  // Ends every process of `ProcName` and starts `path` again.
  void RestartProgram(const std::string& path);
  // Asks for a reboot; when it is accepted, raises OnRebootAccepted and
  // does nothing more from then on.
  bool RestartComputer();

  std::int64_t FailureCount() const { return m_failureCount; }
  std::int64_t LoadCount() const { return m_loadCount; }
  TDateTime ReferenceTime() const { return m_referenceTime; }
  bool RebootAccepted() const { return m_rebootAccepted; }

  // A line for the log.
  std::function<void(const std::string& message)> OnLog;
  // The system took the reboot request; the program should end.
  std::function<void()> OnRebootAccepted;

  // Rounded to the nearest integer, halves to the even one.
  static std::int64_t RoundHalfEven(double value);

 private:
  void Log(const std::string& message);
  bool PeriodDue(TDateTime now) const;

  TWatchdogSystem& m_system;
  const TClock& m_clock;
  TLoadReader m_load;
  TWatchdogSettings m_settings;
  std::int64_t m_failureCount = 0;
  std::int64_t m_loadCount = 0;
  TDateTime m_referenceTime = 0;
  bool m_rebootAccepted = false;
};

}  // namespace norvista
