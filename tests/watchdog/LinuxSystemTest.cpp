// The watchdog's Linux side on real processes the tests start themselves:
// finding a uniquely named program by its executable name, killing every
// process of that name and nothing else, starting a program file again, and
// the reboot request run as a command (always a fake one here that records
// its call). Nothing else on the machine is ever signalled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TextUtils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"
#include "watchdog/core/LinuxSystem.h"
#include "watchdog/core/ProcessControl.h"
#include "watchdog/core/WatchdogMonitor.h"

namespace norvista {
namespace {

using testing::ReadWholeFile;
using testing::TChildProcess;
using testing::TTempHome;
using testing::WaitFor;

void MakeExecutable(const TTempHome& home, const std::string& relative, const std::string& bytes) {
  home.WriteFile(relative, bytes);
  ASSERT_EQ(chmod((home / relative).c_str(), 0755), 0);
}

// A copy of `sleep` under a name no other process on the machine has.
std::string SleepCopy(const TTempHome& home, const std::string& name) {
  const std::string program = ReadWholeFile("/bin/sleep");
  if (program.empty()) return {};
  MakeExecutable(home, name, program);
  return home / name;
}

std::string UniqueName(const char* what) {
  return std::string("nvwd-") + what + "-" + std::to_string(getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Options that can never reboot this machine: the reboot command is a
// program that does nothing and fails.
TLinuxSystem::TOptions SafeOptions() {
  TLinuxSystem::TOptions options;
  options.rebootCommand = "/bin/false";
  options.display = ":nvwd-no-display";
  options.pingTimeoutMs = 200;
  return options;
}

bool Contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

TEST(SplitCommandLine, WordsQuotesAndEscapes) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"systemctl reboot", {"systemctl", "reboot"}},
      {"  /sbin/shutdown   -r  now ", {"/sbin/shutdown", "-r", "now"}},
      {"\"/opt/my tools/reboot\" --now", {"/opt/my tools/reboot", "--now"}},
      {"'a \"b\" c' d", {"a \"b\" c", "d"}},
      {"a\\ b \"c\\\"d\"", {"a b", "c\"d"}},
      {"x '' y", {"x", "", "y"}},
      // Shell syntax means nothing: no pipes, no expansion.
      {"echo $HOME; rm -rf /tmp/x | cat", {"echo", "$HOME;", "rm", "-rf", "/tmp/x", "|", "cat"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(SplitCommandLine(text), words) << text;
}

TEST(LinuxProcesses, FindsAndKillsEveryProcessOfTheNameAndNothingElse) {
  TTempHome home;
  const std::string name = UniqueName("probe");
  const std::string probe = SleepCopy(home, name);
  const std::string bystander = SleepCopy(home, name + "-other");
  if (probe.empty()) GTEST_SKIP() << "no /bin/sleep to copy";

  TChildProcess first({probe, "600"});
  TChildProcess second({probe, "600"});
  TChildProcess other({bystander, "600"});
  ASSERT_TRUE(first.Started() && second.Started() && other.Started());
  ASSERT_TRUE(WaitFor([&] { return FindProcesses(name).size() == 2; }));

  const std::vector<pid_t> found = FindProcesses(name);
  EXPECT_TRUE(Contains(found, first.Pid()));
  EXPECT_TRUE(Contains(found, second.Pid()));
  EXPECT_FALSE(Contains(found, other.Pid()));
  // Any letter case, the whole path, never a part of the name.
  EXPECT_EQ(FindProcesses(UpperCase(name)).size(), 2u);
  EXPECT_EQ(FindProcesses(probe).size(), 2u);
  EXPECT_TRUE(FindProcesses(name.substr(0, name.size() - 1)).empty());
  EXPECT_TRUE(FindProcesses("").empty());

  TLinuxSystem system(SafeOptions());
  EXPECT_TRUE(system.ProcessExists(UpperCase(name)));
  system.KillProcesses(name);
  // Gone when the call returns: killed processes not yet collected by their
  // parent count as gone.
  EXPECT_FALSE(system.ProcessExists(name));
  EXPECT_TRUE(first.WaitExit(std::chrono::seconds(10)));
  EXPECT_TRUE(second.WaitExit(std::chrono::seconds(10)));
  EXPECT_FALSE(other.Exited());
  EXPECT_TRUE(system.ProcessExists(name + "-other"));
}

TEST(LinuxProcesses, NeverListsTheWatchdogItself) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  const std::string path(self, static_cast<std::size_t>(length));
  EXPECT_FALSE(Contains(FindProcesses(path.substr(path.rfind('/') + 1)), getpid()));
  EXPECT_EQ(KillProcesses("nvwd-no-such-program-" + std::to_string(getpid()), 1000), 0);
}

// Collects a started program: it is not our child, but with this process
// as the subreaper it is handed to us when its starter ends.
bool CollectOrphan(pid_t pid, int& status) {
  return WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
}

TEST(LinuxProcesses, StartsTheProgramFileWithoutArgumentsInOurFolderAndEnvironment) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TTempHome home;
  // A descriptor without close-on-exec must not reach the program.
  const int opened = open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  const int leaky = dup2(opened, 77);
  close(opened);
  ASSERT_EQ(leaky, 77);
  MakeExecutable(home, "my programs/recorder",
                 "#!/bin/sh\n"
                 "{ pwd; echo \"$0\"; echo \"$#\"; echo \"$NVWD_MARK\";\n"
                 "  if [ -e /proc/$$/fd/" +
                     std::to_string(leaky) + " ]; then echo leaked; else echo closed; fi; } > \"$NVWD_OUT\"\n");
  const std::string program = home / "my programs/recorder";
  setenv("NVWD_MARK", "from the watchdog", 1);
  setenv("NVWD_OUT", (home / "out.txt").c_str(), 1);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::create_directory(home / "cwd");
  std::filesystem::current_path(home / "cwd");

  const pid_t pid = StartProgram(program);
  std::filesystem::current_path(before);
  close(leaky);
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_TRUE(CollectOrphan(pid, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadWholeFile(home / "out.txt"), home / "cwd\n" + program + "\n0\nfrom the watchdog\nclosed\n");
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

TEST(LinuxProcesses, AProgramThatCannotStartIsNoError) {
  TTempHome home;
  home.WriteFile("not-executable", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(StartProgram(home / "missing"), -1);
  EXPECT_EQ(StartProgram(home / "not-executable"), -1);
  EXPECT_EQ(StartProgram(""), -1);
  TLinuxSystem system(SafeOptions());
  system.StartProgram(home / "missing");
}

TEST(LinuxProcesses, RestartKillsTheRunningCopiesThenStartsTheFileAgain) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TTempHome home;
  const std::string name = UniqueName("restart");
  const std::string probe = SleepCopy(home, name);
  if (probe.empty()) GTEST_SKIP() << "no /bin/sleep to copy";
  TChildProcess first({probe, "600"});
  TChildProcess second({probe, "600"});
  ASSERT_TRUE(WaitFor([&] { return FindProcesses(name).size() == 2; }));
  // The program file writes down how many copies of itself it met.
  MakeExecutable(home, "start-again",
                 "#!/bin/sh\n"
                 "n=0; for p in /proc/[0-9]*; do case \"$(readlink $p/exe 2>/dev/null)\" in */" +
                     name + ") n=$((n+1));; esac; done\necho \"$n\" > \"" + (home / "started") + "\"\n");

  TLinuxSystem system(SafeOptions());
  TManualClock clock;
  TWatchdogMonitor monitor(system, clock, {});
  TWatchdogSettings settings;
  settings.procName = name;
  monitor.SetSettings(settings);
  monitor.RestartProgram(home / "start-again");

  EXPECT_TRUE(first.WaitExit(std::chrono::seconds(10)));
  EXPECT_TRUE(second.WaitExit(std::chrono::seconds(10)));
  ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(home / "started").ends_with("\n"); }));
  EXPECT_EQ(ReadWholeFile(home / "started"), "0\n");
  // Collect the started program, handed to us when its starter ended.
  EXPECT_TRUE(WaitFor([] { return waitpid(-1, nullptr, WNOHANG) > 0; }));
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

// Gives this process the command line `name` (the first word /proc shows)
// by writing over its arguments in place. Only for a forked child.
bool CallMyself(const std::string& name) {
  const std::string stat = ReadWholeFile("/proc/self/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  // Fields from the third on follow the name; arg_start and arg_end are the
  // 48th and 49th.
  std::vector<std::string> fields;
  std::size_t at = close + 2;
  while (at < stat.size()) {
    const std::size_t end = stat.find_first_of(" \n", at);
    fields.push_back(stat.substr(at, end - at));
    at = end == std::string::npos ? stat.size() : end + 1;
  }
  if (fields.size() < 47) return false;
  const auto start = std::stoull(fields[45]);
  const auto end = std::stoull(fields[46]);
  if (end <= start || end - start <= name.size()) return false;
  char* args = reinterpret_cast<char*>(static_cast<std::uintptr_t>(start));
  std::fill(args, args + (end - start), '\0');
  std::copy(name.begin(), name.end(), args);
  return true;
}

// A process whose executable the system does not show (it made itself not
// dumpable) and that calls itself by the watched name is seen by that name,
// but never killed: any process could call itself so.
TEST(LinuxProcesses, AProcessWhoseExecutableIsHiddenIsNeverKilled) {
  // Short: it must fit where this program's own arguments were.
  const std::string name = "nvwd-h" + std::to_string(getpid());
  int ready[2];
  int result[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(result), 0);
  const pid_t watcher = fork();
  ASSERT_GE(watcher, 0);
  if (watcher == 0) {
    close(result[0]);
    // Not root, so the hidden link stays hidden from the watcher too.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    const pid_t hider = fork();
    if (hider == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      prctl(PR_SET_DUMPABLE, 0);
      const char ok = CallMyself(name) ? 1 : 0;
      if (write(ready[1], &ok, 1) != 1) _exit(3);
      for (;;) pause();
    }
    char ok = 0;
    if (hider < 0 || read(ready[0], &ok, 1) != 1 || ok != 1) _exit(4);
    const std::vector<pid_t> seen = FindProcesses(name);
    int answer[3] = {static_cast<int>(seen.size() == 1 && seen[0] == hider), KillProcesses(name, 1000), 0};
    answer[2] = waitpid(hider, nullptr, WNOHANG) == 0 ? 1 : 0;  // still running
    kill(hider, SIGKILL);
    waitpid(hider, nullptr, 0);
    _exit(write(result[1], answer, sizeof answer) == sizeof answer ? 0 : 5);
  }
  close(ready[0]);
  close(ready[1]);
  close(result[1]);
  int answer[3] = {-1, -1, -1};
  const bool got = read(result[0], answer, sizeof answer) == sizeof answer;
  close(result[0]);
  int status = -1;
  ASSERT_EQ(waitpid(watcher, &status, 0), watcher);
  ASSERT_TRUE(got) << "the watcher ended with " << status;
  EXPECT_EQ(answer[0], 1) << "seen by its name";
  EXPECT_EQ(answer[1], 0) << "processes signalled";
  EXPECT_EQ(answer[2], 1) << "still running";
}

// The watchdog may run at another priority; the program it starts runs at
// the normal one.
TEST(LinuxProcesses, TheStartedProgramRunsAtNormalPriority) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may lower a raised niceness again";
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TTempHome home;
  const std::string out = home / "nice";
  MakeExecutable(home, "program", "#!/bin/sh\nnice > \"" + out + ".tmp\" && mv \"" + out + ".tmp\" \"" + out + "\"\n");
  errno = 0;
  const int before = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  for (const int watchdogNice : {10, -5}) {
    SCOPED_TRACE(watchdogNice);
    std::filesystem::remove(out);
    ASSERT_EQ(setpriority(PRIO_PROCESS, 0, watchdogNice), 0);
    const pid_t pid = StartProgram(home / "program");
    ASSERT_EQ(setpriority(PRIO_PROCESS, 0, before), 0);
    ASSERT_GT(pid, 0);
    int status = -1;
    EXPECT_TRUE(CollectOrphan(pid, status));
    EXPECT_EQ(ReadWholeFile(out), "0\n");
  }
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

TEST(LinuxReboot, TheRebootCommandRunsWithoutAShellAndItsExitCodeDecides) {
  TTempHome home;
  MakeExecutable(
      home, "fake tools/reboot",
      "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + (home / "calls") + "\"\necho >> \"" + (home / "calls") + "\"\nexit 0\n");
  MakeExecutable(home, "refuse", "#!/bin/sh\necho refused >> \"" + (home / "calls") + "\"\nexit 1\n");

  TLinuxSystem::TOptions options = SafeOptions();
  options.rebootCommand = "\"" + (home / "fake tools/reboot") + "\" --force 'now please' $HOME;";
  TLinuxSystem system(options);
  EXPECT_TRUE(system.RestartComputer());
  EXPECT_EQ(ReadWholeFile(home / "calls"), "--force|now please|$HOME;|\n");

  system.SetRebootCommand(home / "refuse");
  EXPECT_FALSE(system.RestartComputer());
  system.SetRebootCommand(home / "no such reboot tool");
  EXPECT_FALSE(system.RestartComputer());
  system.SetRebootCommand("");
  EXPECT_FALSE(system.RestartComputer());
  EXPECT_EQ(ReadWholeFile(home / "calls"), "--force|now please|$HOME;|\nrefused\n");
}

TEST(LinuxReboot, ACommandThatHangsIsEndedAndCountsAsRefused) {
  TTempHome home;
  MakeExecutable(home, "hang", "#!/bin/sh\necho $$ > \"" + (home / "pid") + "\"\nexec sleep 600\n");
  TLinuxSystem::TOptions options = SafeOptions();
  options.rebootCommand = home / "hang";
  options.rebootWaitMs = 300;
  TLinuxSystem system(options);
  EXPECT_FALSE(system.RestartComputer());
  const std::string written = ReadWholeFile(home / "pid");
  const std::string pid(Trim(written));
  ASSERT_FALSE(pid.empty());
  // Ended and collected: no such process remains.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + pid));
}

TEST(LinuxReboot, TheMonitorRebootsThroughTheCommandAfterFailedChecks) {
  TTempHome home;
  MakeExecutable(home, "reboot", "#!/bin/sh\necho called > \"" + (home / "called") + "\"\n");
  TLinuxSystem::TOptions options = SafeOptions();
  options.rebootCommand = home / "reboot";
  TLinuxSystem system(options);
  TManualClock clock;
  TWatchdogMonitor monitor(system, clock, [] { return 0.5; });
  std::vector<std::string> log;
  monitor.OnLog = [&](const std::string& line) { log.push_back(line); };
  bool ended = false;
  monitor.OnRebootAccepted = [&] { ended = true; };
  TWatchdogSettings settings;
  settings.procName = UniqueName("absent");
  settings.restartCompIfNotResponding = true;
  settings.computerNotRespondingCount = 2;
  monitor.SetSettings(settings);

  monitor.tmrMainTimer();
  EXPECT_FALSE(std::filesystem::exists(home / "called"));
  monitor.tmrMainTimer();
  EXPECT_EQ(ReadWholeFile(home / "called"), "called\n");
  EXPECT_TRUE(ended);
  EXPECT_EQ(log, (std::vector<std::string>{"Process " + settings.procName + " not found!",
                                           "Process " + settings.procName + " not found!", "Windows restarting..."}));
}

}  // namespace
}  // namespace norvista
