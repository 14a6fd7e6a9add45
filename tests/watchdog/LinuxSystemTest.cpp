// The watchdog's Linux side on real processes the tests start themselves:
// finding a uniquely named program by its executable name, killing every
// process of that name and nothing else, starting a program file again, and
// the reboot request run as a command (always a fake one here that records
// its call). Nothing else on the machine is ever signalled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
