// A program a test starts and ends itself: spawned with its arguments,
// ended by its own process id (SIGTERM, then SIGKILL after a grace period),
// never by name.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace norvista::testing {

class TChildProcess {
 public:
  // Starts `args[0]` (looked up in PATH) with the arguments; standard output
  // and error go to `logFile` when given.
  explicit TChildProcess(const std::vector<std::string>& args, const std::string& logFile = {});
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // True once the process has ended (reaped).
  bool Exited();
  // Waits for the end up to `timeout`; true when it ended.
  bool WaitExit(std::chrono::milliseconds timeout);
  void Terminate();

  // A TCP port on 127.0.0.1 that was free a moment ago, for a program that
  // must be told its port.
  static int FreeLoopbackPort();
  // True when the program can be found in PATH.
  static bool Available(const std::string& program);

 private:
  pid_t m_pid = -1;
  bool m_exited = false;
};

}  // namespace norvista::testing
