// Processes as the watchdog sees them: found by executable name in /proc,
// ended with SIGKILL, started from a program file, and commands (the reboot
// request) run without a shell as an argument list.
//
// Free functions; any thread, though the watchdog calls them from its
// user-interface thread. Nothing here raises: failures are results.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace norvista {

// Processes whose executable file name, or whose whole executable path,
// equals `name` without regard to letter case; the watchdog's own process is
// never among them. The executable comes from /proc/<pid>/exe, or from the
// first word of /proc/<pid>/cmdline where that link cannot be read (other
// users' processes). Processes that have ended (zombies) are not listed. An
// empty name finds nothing.
std::vector<pid_t> FindProcesses(std::string_view name);

// Sends SIGKILL to every process FindProcesses lists whose executable the
// system shows (/proc/<pid>/exe): one known only by its command line may
// merely call itself by the name, and is left alone. Each is checked once
// more through a process handle right before, so a process id that was
// reused in between is never hit. Then waits up to `waitMs` for all of them
// to be gone. The number of processes signalled.
int KillProcesses(std::string_view name, int waitMs);

// Starts the program file: `path` is the whole command line (no arguments,
// no search in PATH), the current folder and environment are the caller's,
// it runs in a session of its own at normal priority (niceness 0, normal
// scheduling) and inherits no descriptor but the standard three. It is not the caller's child, so nothing has to wait
// for it. The process id, or -1 when it could not be started.
pid_t StartProgram(const std::string& path);

// Splits a command into words: blanks separate, double or single quotes keep
// blanks inside a word, a backslash outside single quotes takes the next
// character as it is. No other shell rule applies.
std::vector<std::string> SplitCommandLine(std::string_view command);

// Runs the words as a command (the first one looked up in PATH when it holds
// no "/") and waits up to `waitMs` for it to end; one still running then is
// killed. True when it ended by itself with exit code 0.
bool RunCommand(const std::vector<std::string>& words, int waitMs);

}  // namespace norvista
