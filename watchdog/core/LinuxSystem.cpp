/*
 * Implements the watchdog's system interface on Linux by forwarding to the process functions and
 * to the X window connection, taking timeouts and the reboot command from its options.
 */
#include "watchdog/core/LinuxSystem.h"

#include <utility>

#include "watchdog/core/ProcessControl.h"

namespace norvista {

TLinuxSystem::TLinuxSystem() : TLinuxSystem(TOptions{}) {}

TLinuxSystem::TLinuxSystem(TOptions options) : m_options(std::move(options)), m_windows(m_options.display) {}

bool TLinuxSystem::ProcessExists(std::string_view name) { return !FindProcesses(name).empty(); }

bool TLinuxSystem::WindowResponding(std::string_view title) {
  const std::uint32_t window = m_windows.FindWindow(title);
  if (window == 0) return false;
  // A window that cannot be pinged counts as responding; only a missing answer or a vanished
  // window counts as hung.
  switch (m_windows.Ping(window, m_options.pingTimeoutMs)) {
    case TX11Windows::TPing::Answered:
    case TX11Windows::TPing::NotSupported:
      return true;
    case TX11Windows::TPing::NoAnswer:
    case TX11Windows::TPing::Gone:
      return false;
  }
  return false;
}

void TLinuxSystem::KillProcesses(std::string_view name) { norvista::KillProcesses(name, m_options.killWaitMs); }

void TLinuxSystem::StartProgram(const std::string& path) { norvista::StartProgram(path); }

bool TLinuxSystem::RestartComputer() {
  // The command is split on each call, so one set with SetRebootCommand applies from the next
  // reboot.
  return RunCommand(SplitCommandLine(m_options.rebootCommand), m_options.rebootWaitMs);
}

}  // namespace norvista
