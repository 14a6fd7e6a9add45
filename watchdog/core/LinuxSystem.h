// `TLinuxSystem`: the watchdog's view of a Linux desktop. Processes come
// from /proc, windows from the X server (see TX11Windows), a program is
// ended with SIGKILL and started again from its file, and the computer is
// rebooted by running a configurable command (by default `systemctl
// reboot`) without a shell.
//
// Used on the watchdog's user-interface thread only; owns its X connection.
#pragma once

#include <string>
#include <string_view>

#include "watchdog/core/WatchdogSettings.h"
#include "watchdog/core/WatchdogSystem.h"
#include "watchdog/core/X11Windows.h"

namespace norvista {

class TLinuxSystem final : public TWatchdogSystem {
 public:
  struct TOptions {
    std::string display;                                                   // empty: $DISPLAY
    std::string rebootCommand = TWatchdogSettings::kDefaultRebootCommand;  // split into words, no shell
    int pingTimeoutMs = 2000;  // a window that does not answer in this time is hung
    int killWaitMs = 5000;     // how long killed processes are waited for
    int rebootWaitMs = 20000;  // how long the reboot command may run
  };

  TLinuxSystem();
  explicit TLinuxSystem(TOptions options);

  void SetRebootCommand(std::string command) { m_options.rebootCommand = std::move(command); }
  const std::string& RebootCommand() const { return m_options.rebootCommand; }

  bool ProcessExists(std::string_view name) override;
  bool WindowResponding(std::string_view title) override;
  void KillProcesses(std::string_view name) override;
  void StartProgram(const std::string& path) override;
  // Runs the reboot command; accepted when it ends with exit code 0 in time.
  bool RestartComputer() override;

  TX11Windows& Windows() { return m_windows; }

 private:
  TOptions m_options;
  TX11Windows m_windows;
};

}  // namespace norvista
