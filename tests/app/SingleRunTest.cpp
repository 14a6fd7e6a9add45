// One recorder per user and program folder: the lock that decides it (held
// by a copy whether or not it answers), two guards in this process calling
// one forward (the asking one on a thread of its own, since the running one
// answers on the event loop), a socket left behind by a copy that died, and
// the norvista program itself, with its window and headless, started twice
// on one program folder in a private runtime folder.
#include "recorder/app/SingleRun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"

namespace norvista {
namespace {

using testing::PumpUntil;

class SingleRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp<QApplication>();
    // A runtime folder of this test alone, private as the real one is.
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  }

  // Asks from another thread while this one keeps the event loop going.
  bool AskFromThread(const TSingleRun& guard, int code) {
    auto answer = std::async(std::launch::async, [&guard, code] { return guard.CheckAndActivate(code, 5000); });
    EXPECT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return answer.get();
  }

  testing::TTempHome runtime;
};

// The exit status of a child that has ended, read without reaping it (the
// child object still owns its end); -1 when it did not end in time or was
// killed by a signal.
int ExitStatus(testing::TChildProcess& child, std::chrono::seconds timeout = std::chrono::seconds(20)) {
  siginfo_t info{};
  const bool ended = testing::WaitFor(
      [&] {
        info.si_pid = 0;
        return waitid(P_PID, static_cast<id_t>(child.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == child.Pid();
      },
      timeout);
  if (!ended || info.si_code != CLD_EXITED) return -1;
  child.WaitExit(std::chrono::seconds(5));
  return info.si_status;
}

TEST_F(SingleRunTest, TheLockDecidesWhoRunsPerProgramFolder) {
  testing::TTempHome homes;
  const std::string a = homes / "a";
  const std::string b = homes / "b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  std::filesystem::create_directory_symlink(a, homes / "link");

  TSingleRun first(a);
  ASSERT_EQ(first.Acquire(), TSingleRun::TGuard::Held);
  EXPECT_EQ(first.Acquire(), TSingleRun::TGuard::Held);
  EXPECT_EQ(QFileInfo(first.LockPath()).absolutePath(), QString::fromStdString(runtime.Path()));
  // The first copy never answers here (nothing runs the event loop, nothing
  // listens): it counts as running all the same.
  struct TCase {
    const char* name;
    std::string folder;
    TSingleRun::TGuard guard;
  };
  const TCase cases[] = {
      {"the same folder", a, TSingleRun::TGuard::Taken},
      {"spelled otherwise", b + "/../a/./", TSingleRun::TGuard::Taken},
      {"through a link", homes / "link", TSingleRun::TGuard::Taken},
      {"another folder", b, TSingleRun::TGuard::Held},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSingleRun other(c.folder);
    EXPECT_EQ(other.Acquire(), c.guard);
    if (c.guard != TSingleRun::TGuard::Taken) continue;
    EXPECT_FALSE(other.Held());
    EXPECT_EQ(other.HolderPid(), static_cast<long>(getpid()));
    EXPECT_NE(other.InUseMessage().find("(process " + std::to_string(getpid()) + ")"), std::string::npos);
    EXPECT_NE(other.InUseMessage().find(std::filesystem::canonical(a).string()), std::string::npos);
  }

  // Let go (as a process's end lets go): the next copy runs.
  first.Release();
  TSingleRun next(a);
  EXPECT_EQ(next.Acquire(), TSingleRun::TGuard::Held);
}

TEST_F(SingleRunTest, SecondGuardFindsTheRegisteredOneAndCallsItForward) {
  testing::TTempHome home;
  TSingleRun first(home.Path());
  TSingleRun second(home.Path());
  EXPECT_EQ(QFileInfo(first.Path()).absolutePath(), QString::fromStdString(runtime.Path()));
  EXPECT_EQ(first.Path(), second.Path());
  EXPECT_NE(first.Path(), TSingleRun(home / "other").Path());
  // Before the main window registers, nobody answers: both copies run.
  EXPECT_FALSE(second.CheckAndActivate(0, 1000));

  std::vector<int> codes;
  ASSERT_TRUE(first.RegisterMainWindow([&](int code) { codes.push_back(code); }));
  EXPECT_TRUE(first.Registered());
  EXPECT_TRUE(first.RegisterMainWindow([](int) {}));  // already registered: nothing changes
  EXPECT_TRUE(AskFromThread(second, 0));
  ASSERT_TRUE(PumpUntil([&] { return codes.size() == 1; }));
  EXPECT_EQ(codes[0], 0);
  EXPECT_TRUE(AskFromThread(second, 1131));
  ASSERT_TRUE(PumpUntil([&] { return codes.size() == 2; }));
  EXPECT_EQ(codes[1], 1131);
  // A second registration without the lock fails while the first holds the
  // name.
  TSingleRun third(home.Path());
  EXPECT_FALSE(third.RegisterMainWindow([](int) {}));

  first.Unregister();
  EXPECT_FALSE(first.Registered());
  EXPECT_FALSE(second.CheckAndActivate(0, 1000));
  EXPECT_EQ(codes.size(), 2u);
}

TEST_F(SingleRunTest, PeersThatSpeakNonsenseAreDropped) {
  testing::TTempHome home;
  TSingleRun guard(home.Path());
  int calls = 0;
  ASSERT_TRUE(guard.RegisterMainWindow([&](int) { ++calls; }));
  const std::string path = guard.Path().toStdString();
  // A raw client sends garbage and an over-long line; the guard answers
  // neither and calls nobody forward.
  auto talk = [&](const std::string& bytes) {
    return std::async(std::launch::async, [path, bytes] {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
      std::string answer;
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
        (void)!write(fd, bytes.data(), bytes.size());
        char buffer[64];
        timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
      }
      close(fd);
      return answer;
    });
  };
  for (const std::string& bytes : {std::string("hello\n"), std::string("activate x\n"), std::string(200, 'a')}) {
    auto answer = talk(bytes);
    ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), "") << bytes;
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(SingleRunTest, SocketLeftByADeadCopyIsTakenOver) {
  testing::TTempHome home;
  TSingleRun guard(home.Path());
  // A socket file nobody listens on any more.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", guard.Path().toStdString().c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  close(fd);
  ASSERT_TRUE(std::filesystem::exists(guard.Path().toStdString()));

  TSingleRun other(home.Path());
  EXPECT_FALSE(other.CheckAndActivate(0, 1000));
  ASSERT_TRUE(guard.RegisterMainWindow([](int) {}));
  EXPECT_TRUE(AskFromThread(other, 0));
}

TEST_F(SingleRunTest, ASecondProgramOnTheSameFolderEndsWhateverTheFirstDoes) {
  testing::TTempHome home;
  testing::TTempHome other;
  testing::TChildProcess first({NORVISTA_APP, "--home", home.Path(), "--no-splash"}, home / "first.out");
  ASSERT_TRUE(first.Started());
  // Registered once its window is up.
  TSingleRun probe(home.Path());
  ASSERT_TRUE(
      testing::WaitFor([&] { return first.Exited() || probe.CheckAndActivate(0, 1000); }, std::chrono::seconds(30)))
      << home.ReadFile("first.out");
  ASSERT_FALSE(first.Exited()) << home.ReadFile("first.out");

  // Each ends with status 3 and says why, with the window's copy answering
  // or not: a stopped copy answers nothing and still holds the folder.
  struct TCase {
    const char* name;
    std::vector<std::string> args;
    bool firstStopped;
  };
  const TCase cases[] = {
      {"window", {NORVISTA_APP, "--home", home.Path(), "--no-splash"}, false},
      {"headless", {NORVISTA_APP, "--headless", "--home", home.Path()}, false},
      {"window beside a busy first copy", {NORVISTA_APP, "--home", home.Path(), "--no-splash"}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.firstStopped) {
      ASSERT_EQ(kill(first.Pid(), SIGSTOP), 0);
    }
    testing::TChildProcess second(c.args, other / "second.out");
    const int status = second.Started() ? ExitStatus(second) : -1;
    if (c.firstStopped) {
      ASSERT_EQ(kill(first.Pid(), SIGCONT), 0);
    }
    EXPECT_EQ(status, TSingleRun::kExitInUse);
    const std::string said = other.ReadFile("second.out");
    EXPECT_NE(said.find("is running on the program folder"), std::string::npos) << said;
    EXPECT_EQ(said.find("camera(s) from"), std::string::npos) << said;
    EXPECT_FALSE(first.Exited());
  }

  // The first one ends on SIGTERM through its shutdown, with status 0.
  ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
  EXPECT_EQ(ExitStatus(first), 0);
  EXPECT_NE(home.ReadFile("first.out").find("norvista: 0 camera(s) from"), std::string::npos)
      << home.ReadFile("first.out");
  // Gone with it: the next copy finds nobody, and may run.
  EXPECT_FALSE(probe.CheckAndActivate(0, 1000));
  EXPECT_EQ(probe.Acquire(), TSingleRun::TGuard::Held);
}

TEST_F(SingleRunTest, AHeadlessProgramKeepsAWindowOffItsFolder) {
  testing::TTempHome home;
  testing::TChildProcess first({NORVISTA_APP, "--headless", "--home", home.Path()}, home / "first.out");
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(testing::WaitFor(
      [&] { return first.Exited() || home.ReadFile("first.out").find("camera(s) from") != std::string::npos; },
      std::chrono::seconds(30)));
  ASSERT_FALSE(first.Exited()) << home.ReadFile("first.out");

  testing::TTempHome other;
  testing::TChildProcess second({NORVISTA_APP, "--home", home.Path(), "--no-splash"}, other / "second.out");
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(ExitStatus(second), TSingleRun::kExitInUse);
  EXPECT_NE(other.ReadFile("second.out").find("is running on the program folder"), std::string::npos)
      << other.ReadFile("second.out");

  ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
  EXPECT_EQ(ExitStatus(first), 0);
}

}  // namespace
}  // namespace norvista
