/*
 * Starts a program with posix_spawnp, with standard input from /dev/null and, when a log file is
 * given, both output streams written into it, and then follows the program by its process id.
 * Exited polls waitpid without blocking and remembers the reap, and WaitExit polls Exited every 10
 * ms until a deadline. Terminate, which the destructor also runs, sends SIGTERM and then SIGKILL,
 * allowing 5 seconds after each. Two static helpers pick a free loopback port and look a program
 * up in PATH.
 */
#include "tests/support/ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace norvista::testing {

TChildProcess::TChildProcess(const std::vector<std::string>& args, const std::string& logFile) {
  std::vector<char*> argv;
  // The pointers stay valid as long as `args` lives, which covers the spawn call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!logFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This comes after the open, so descriptor 2 becomes a copy of the log file opened on
    // descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // On failure the pid is -1, so Started is false and Exited reports the process as already ended.
  if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
}

TChildProcess::~TChildProcess() { Terminate(); }

bool TChildProcess::Exited() {
  // A pid of 0 or below counts as ended, so kill is never called with 0 or -1, which would signal
  // a whole group or every process.
  if (m_pid <= 0 || m_exited) return true;
  int status = 0;
  // Once a process is reaped its pid may be reused, so m_exited stops any further waitpid or kill
  // on it.
  if (waitpid(m_pid, &status, WNOHANG) == m_pid) m_exited = true;
  return m_exited;
}

bool TChildProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Exited()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void TChildProcess::Terminate() {
  if (Exited()) return;
  kill(m_pid, SIGTERM);
  if (WaitExit(std::chrono::seconds(5))) return;
  kill(m_pid, SIGKILL);
  WaitExit(std::chrono::seconds(5));
}

int TChildProcess::FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  // Binding to port 0 lets the kernel pick a port, and getsockname reads it back. The port is
  // released at close, and 0 is returned when either call fails.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

bool TChildProcess::Available(const std::string& program) {
  // The name goes unquoted into a shell command line.
  const std::string command = "command -v " + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace norvista::testing
