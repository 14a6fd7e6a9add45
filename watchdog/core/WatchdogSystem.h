// What the watchdog asks of the operating system: is a process of this name
// running, is a window of this title there and answering, end every process
// of a name, start a program file, reboot the computer. The monitor only
// ever talks to the system through this interface, so its rules can be run
// against a fake one; TLinuxSystem is the real one.
//
// Called on the watchdog's user-interface thread only.
#pragma once

#include <string>
#include <string_view>

namespace norvista {

class TWatchdogSystem {
 public:
  virtual ~TWatchdogSystem() = default;

  // True when a running process's executable file name (or its full path)
  // equals `name`, without regard to letter case.
  virtual bool ProcessExists(std::string_view name) = 0;
  // False when no top-level window has exactly this title; otherwise true
  // unless the window's program does not answer. A window whose program
  // cannot be asked counts as answering.
  virtual bool WindowResponding(std::string_view title) = 0;
  // Ends every process whose executable file name or full path equals
  // `name` without regard to letter case, and waits a bounded time for them
  // to be gone. Failures are not reported.
  virtual void KillProcesses(std::string_view name) = 0;
  // Starts the program file with no arguments, in the watchdog's current
  // folder and with its environment; nothing waits for it. Failures are not
  // reported.
  virtual void StartProgram(const std::string& path) = 0;
  // Asks the system to reboot. True when the request was accepted.
  virtual bool RestartComputer() = 0;
};

}  // namespace norvista
