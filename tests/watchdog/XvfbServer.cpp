/*
 * Starts a private Xvfb and learns its display through a pipe: the server's descriptor 3 is the
 * pipe's write end, and the constructor reads the number written there for up to 20 seconds. Any
 * failed step leaves the display empty and a reason in the error text, so callers check Running
 * before Display. The destructor ends the child only if it was spawned: SIGTERM first, then
 * SIGKILL if it has not ended within 10 seconds.
 */
#include "tests/watchdog/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/WaitFor.h"

extern char** environ;

namespace norvista::testing {

bool TXvfbServer::Available() { return TChildProcess::Available("Xvfb"); }

TXvfbServer::TXvfbServer() {
  int pipeFds[2];
  // O_CLOEXEC keeps both ends out of other children; Xvfb still gets its end, because dup2 clears
  // the flag on descriptor 3.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    m_error = "no pipe";
    return;
  }
  std::vector<std::string> args = {"Xvfb",    "-displayfd", "3",          "-nolisten", "tcp",
                                   "-screen", "0",          "640x480x24", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The server writes its display number to descriptor 3.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
  if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Once this write end is closed, read returns 0 if Xvfb exits without writing a full line.
  close(pipeFds[1]);
  if (m_pid <= 0) {
    close(pipeFds[0]);
    m_error = "Xvfb could not be started";
    return;
  }

  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    // A timeout or interruption goes back to the deadline check.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    m_error = "Xvfb did not report its display";
    return;
  }
  // For "99\n" the display is ":99".
  m_display = ":" + number.substr(0, number.find('\n'));
}

TXvfbServer::~TXvfbServer() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, std::chrono::seconds(10));
  if (!ended) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
  }
}

}  // namespace norvista::testing
