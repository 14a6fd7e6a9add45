#include "watchdog/core/ProcessControl.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "common/TextUtils.h"
#include "common/UniqueFd.h"

extern char** environ;

namespace norvista {

namespace {

struct TDirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using TDirPtr = std::unique_ptr<DIR, TDirCloser>;

std::string_view FileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The executable of a process as the system shows it: the target of
// /proc/<pid>/exe. Empty when that link cannot be read (another user's
// process, one that made itself not dumpable, a zombie, a kernel thread).
std::string VerifiedExecutableOf(pid_t pid) {
  std::string exe(PATH_MAX, '\0');
  const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe.data(), exe.size());
  if (length <= 0) return {};
  exe.resize(static_cast<std::size_t>(length));
  // A program whose file was replaced or removed while it runs.
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  return exe;
}

// The executable, or where the link is hidden the first word of the command
// line: a name the process gives itself, good for seeing that the program
// runs, never for ending a process.
std::string ExecutableOf(pid_t pid) {
  std::string exe = VerifiedExecutableOf(pid);
  if (!exe.empty()) return exe;
  // A zombie has no link either, and an empty command line.
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::getline(cmdline, exe, '\0');
  return exe;
}

bool Matches(const std::string& exe, const std::string& upperName) {
  if (exe.empty()) return false;
  return UpperCase(FileNameOf(exe)) == upperName || UpperCase(exe) == upperName;
}

// Runs in a child between fork and exec: only async-signal-safe calls.
void PrepareChild() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction def {};
  def.sa_handler = SIG_DFL;
  // Ignored signals would stay ignored across exec.
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &def, nullptr);
  // Every descriptor above the standard three closes at exec.
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  // The program runs at normal priority, whatever the watchdog's own is.
  if (sched_getscheduler(0) != SCHED_OTHER) {
    const sched_param normal{};
    sched_setscheduler(0, SCHED_OTHER, &normal);
  }
  setpriority(PRIO_PROCESS, 0, 0);
}

bool WriteAllSafe(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to `size` bytes until end of file; the count read.
std::size_t ReadUpTo(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

pid_t WaitPidRetry(pid_t pid, int* status, int options) {
  for (;;) {
    const pid_t result = waitpid(pid, status, options);
    if (result < 0 && errno == EINTR) continue;
    return result;
  }
}

int MsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::vector<pid_t> FindProcesses(std::string_view name) {
  std::vector<pid_t> found;
  const std::string wanted = UpperCase(name);
  if (wanted.empty()) return found;
  TDirPtr proc(opendir("/proc"));
  if (!proc) return found;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc.get())) {
    const std::string_view text = entry->d_name;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) continue;
    pid_t pid = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), pid).ec != std::errc()) continue;
    if (pid == self) continue;
    if (Matches(ExecutableOf(pid), wanted)) found.push_back(pid);
  }
  return found;
}

int KillProcesses(std::string_view name, int waitMs) {
  const std::string wanted = UpperCase(name);
  std::vector<TUniqueFd> handles;
  int signalled = 0;
  for (const pid_t pid : FindProcesses(name)) {
    // The handle pins the process: once it is open and the process still
    // shows the wanted executable, the signal cannot reach a newcomer that
    // got the same id.
    TUniqueFd handle(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    // Only a process whose executable file the system shows is ended: any
    // process may call itself by the watched program's name.
    if (!handle.Valid()) {
      if (errno != ENOSYS) continue;  // gone already
      if (Matches(VerifiedExecutableOf(pid), wanted) && kill(pid, SIGKILL) == 0) ++signalled;
      continue;
    }
    if (!Matches(VerifiedExecutableOf(pid), wanted)) continue;
    if (syscall(SYS_pidfd_send_signal, handle.Get(), SIGKILL, nullptr, 0) != 0) continue;
    ++signalled;
    handles.push_back(std::move(handle));
  }

  // A process handle turns readable when its process has ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (const TUniqueFd& handle : handles) {
    pollfd p{handle.Get(), POLLIN, 0};
    while (poll(&p, 1, MsLeft(deadline)) < 0 && errno == EINTR) {
    }
  }
  return signalled;
}

pid_t StartProgram(const std::string& path) {
  if (path.empty()) return -1;
  // Everything the children need is made before the fork.
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  TUniqueFd readEnd(report[0]);
  TUniqueFd writeEnd(report[1]);

  // Fork twice: the middle child exits at once, so the program is adopted by
  // the system and never lingers as our zombie.
  const pid_t middle = fork();
  if (middle < 0) return -1;
  if (middle == 0) {
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      PrepareChild();
      execv(argv[0], argv);
      const int error = errno;
      WriteAllSafe(report[1], &error, sizeof error);
      _exit(127);
    }
    WriteAllSafe(report[1], &grandchild, sizeof grandchild);
    _exit(grandchild < 0 ? 1 : 0);
  }
  writeEnd.Reset();
  int status = 0;
  WaitPidRetry(middle, &status, 0);

  // The program's id, then (only when exec failed) its error; the pipe closes
  // at a successful exec.
  pid_t started = -1;
  if (ReadUpTo(readEnd.Get(), &started, sizeof started) != sizeof started || started <= 0) return -1;
  int error = 0;
  if (ReadUpTo(readEnd.Get(), &error, sizeof error) == sizeof error) return -1;
  return started;
}

std::vector<std::string> SplitCommandLine(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < command.size()) {
        word += command[++i];
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < command.size()) {
      word += command[++i];
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

bool RunCommand(const std::vector<std::string>& words, int waitMs) {
  if (words.empty() || words.front().empty()) return false;
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return false;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  int status = 0;
  const TUniqueFd handle(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
  if (handle.Valid()) {
    // Readable once the command has ended.
    pollfd p{handle.Get(), POLLIN, 0};
    while (poll(&p, 1, MsLeft(deadline)) < 0 && errno == EINTR) {
    }
  }
  pid_t ended = WaitPidRetry(child, &status, WNOHANG);
  // Kernels without process handles: look again now and then.
  while (!handle.Valid() && ended == 0 && MsLeft(deadline) > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = WaitPidRetry(child, &status, WNOHANG);
  }
  if (ended == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Still running after the wait: it is ours, so end it and collect it.
  kill(child, SIGKILL);
  WaitPidRetry(child, &status, 0);
  return false;
}

}  // namespace norvista
