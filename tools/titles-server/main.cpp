// norvista-titles-server: the test titles server as a program, for trying
// the titles overlay by hand and for tests that run it as a child process.
// It listens on 127.0.0.1 only, prints what it does (never a secret), runs
// the commands of its script (a file or standard input) and ends at SIGINT,
// SIGTERM, a "quit" command or after --duration.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "common/UniqueFd.h"
#include "tools/titles-server/TitlesServer.h"
#include "tools/titles-server/TitlesServerScript.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_printMutex;

void Print(const std::string& line) {
  std::lock_guard lock(g_printMutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Waits for a signal up to `ms` (also ending at the program's deadline);
// true when the program is to end.
class TWaiter {
 public:
  TWaiter(int signalFd, Clock::time_point deadline, bool bounded)
      : m_signalFd(signalFd), m_deadline(deadline), m_bounded(bounded) {}

  bool Ended() const { return m_ended || (m_bounded && Clock::now() >= m_deadline); }

  // Polls the signals and, when given, `fd` for reading. True when `fd` is
  // readable.
  bool Wait(int ms, int fd = -1) {
    pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {fd, POLLIN, 0}};
    const int ready = poll(fds, fd >= 0 ? 2 : 1, ms);
    if (ready > 0 && (fds[0].revents & POLLIN)) m_ended = true;
    return ready > 0 && fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
  }

  // Pauses `ms`, or until the end.
  void Pause(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!Ended() && Clock::now() < until) Wait(static_cast<int>(std::min<std::int64_t>(200, Left(until))));
  }

  void End() { m_ended = true; }

 private:
  static std::int64_t Left(Clock::time_point until) {
    return std::max<std::int64_t>(0,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
  }

  int m_signalFd;
  Clock::time_point m_deadline;
  bool m_bounded;
  bool m_ended = false;
};

void Run(const norvista::TScriptCommand& command, norvista::TTitlesServer& server, TWaiter& waiter) {
  using norvista::TScriptCommandKind;
  switch (command.kind) {
    case TScriptCommandKind::Titles:
      server.SendTitles(command.number, command.text);
      break;
    case TScriptCommandKind::Clear:
      server.SendClear(command.number);
      break;
    case TScriptCommandKind::WaitLogin: {
      const auto until = Clock::now() + std::chrono::seconds(norvista::kMaxWaitSeconds);
      while (!waiter.Ended() && server.LoginsAccepted() < command.number && Clock::now() < until) waiter.Wait(50);
      if (server.LoginsAccepted() < command.number) Print("wait-login: gave up waiting");
      break;
    }
    case TScriptCommandKind::Sleep:
      waiter.Pause(command.number);
      break;
    case TScriptCommandKind::Close:
      server.CloseClients();
      break;
    case TScriptCommandKind::Quit:
      waiter.End();
      break;
    case TScriptCommandKind::Bad:
      Print("script: " + command.text);
      break;
    case TScriptCommandKind::Nothing:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  norvista::TTitlesServerOptions options;
  std::string error;
  if (!norvista::ParseTitlesServerOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "norvista-titles-server: %s\n%s", error.c_str(), norvista::TitlesServerUsage().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(norvista::TitlesServerUsage().c_str(), stdout);
    return 0;
  }

  norvista::TUniqueFd script;
  if (options.script == "-") {
    script = norvista::TUniqueFd(dup(STDIN_FILENO));
  } else {
    script = norvista::TUniqueFd(open(options.script.c_str(), O_RDONLY | O_CLOEXEC));
    if (!script.Valid()) {
      std::fprintf(stderr, "norvista-titles-server: cannot open %s\n", options.script.c_str());
      return 1;
    }
  }

  // The signals are read from a descriptor; the server's thread inherits the
  // blocked mask, so it is never interrupted.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  norvista::TUniqueFd signalFd(signalfd(-1, &signals, SFD_CLOEXEC));
  if (!signalFd.Valid()) {
    std::fprintf(stderr, "norvista-titles-server: cannot watch signals\n");
    return 1;
  }

  options.config.onLog = Print;
  norvista::TTitlesServer server(options.config);
  if (norvista::TStatus started = server.Start(); !started) {
    std::fprintf(stderr, "norvista-titles-server: %s\n", started.Message().c_str());
    return 1;
  }
  Print("listening on 127.0.0.1:" + std::to_string(server.Port()));

  const bool bounded = options.durationSeconds > 0;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(options.durationSeconds));
  TWaiter waiter(signalFd.Get(), deadline, bounded);
  std::string pending;
  while (!waiter.Ended()) {
    if (!script.Valid()) {
      waiter.Wait(200);
      continue;
    }
    if (!waiter.Wait(200, script.Get())) continue;
    char chunk[4096];
    const ssize_t got = read(script.Get(), chunk, sizeof chunk);
    if (got <= 0) {
      // The end of the script: keep serving until told to stop.
      if (!pending.empty()) Run(norvista::ParseScriptLine(pending), server, waiter);
      pending.clear();
      script.Reset();
      continue;
    }
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t end;
    while (!waiter.Ended() && (end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      Run(norvista::ParseScriptLine(line), server, waiter);
    }
    // A script line is short; a file without line breaks is not a script.
    if (pending.size() > 64 * 1024) pending.clear();
  }

  server.Stop();
  Print("stopped: " + std::to_string(server.ConnectionsAccepted()) + " connections, " +
        std::to_string(server.LoginsAccepted()) + " logins accepted, " + std::to_string(server.LoginsRefused()) +
        " refused");
  return 0;
}
