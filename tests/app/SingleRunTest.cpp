// One recorder per user login: two guards in this process (the asking one on
// a thread of its own, since the running one answers on the event loop), a
// socket left behind by a copy that died, and the norvista program itself
// started twice in a private runtime folder.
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
#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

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
    testing::GuiTestApp();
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

TEST_F(SingleRunTest, SecondGuardFindsTheRegisteredOneAndCallsItForward) {
  TSingleRun first;
  TSingleRun second;
  EXPECT_EQ(first.Path(), QDir(QString::fromStdString(runtime.Path())).filePath("norvista.sock"));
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
  // A second registration elsewhere fails while the first holds the name.
  TSingleRun third;
  EXPECT_FALSE(third.RegisterMainWindow([](int) {}));

  first.Unregister();
  EXPECT_FALSE(first.Registered());
  EXPECT_FALSE(second.CheckAndActivate(0, 1000));
  EXPECT_EQ(codes.size(), 2u);
}

TEST_F(SingleRunTest, PeersThatSpeakNonsenseAreDropped) {
  TSingleRun guard;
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
  TSingleRun guard;
  // A socket file nobody listens on any more.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", guard.Path().toStdString().c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  close(fd);
  ASSERT_TRUE(std::filesystem::exists(guard.Path().toStdString()));

  TSingleRun other;
  EXPECT_FALSE(other.CheckAndActivate(0, 1000));
  ASSERT_TRUE(guard.RegisterMainWindow([](int) {}));
  EXPECT_TRUE(AskFromThread(other, 0));
}

TEST_F(SingleRunTest, SecondProgramEndsAndTheFirstRunsOn) {
  testing::TTempHome home;
  testing::TTempHome home2;
  testing::TChildProcess first({NORVISTA_APP, "--home", home.Path(), "--no-splash"}, home / "first.out");
  ASSERT_TRUE(first.Started());
  // Registered once its window is up.
  TSingleRun probe;
  ASSERT_TRUE(
      testing::WaitFor([&] { return first.Exited() || probe.CheckAndActivate(0, 1000); }, std::chrono::seconds(30)))
      << home.ReadFile("first.out");
  ASSERT_FALSE(first.Exited()) << home.ReadFile("first.out");

  testing::TChildProcess second({NORVISTA_APP, "--home", home2.Path(), "--no-splash"}, home2 / "second.out");
  ASSERT_TRUE(second.Started());
  ASSERT_TRUE(second.WaitExit(std::chrono::seconds(20)));
  // It read and wrote nothing and opened no window.
  EXPECT_EQ(home2.ReadFile("second.out"), "");
  EXPECT_FALSE(first.Exited());

  // The first one ends on SIGTERM through its shutdown, with status 0.
  ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
  siginfo_t info{};
  ASSERT_TRUE(testing::WaitFor(
      [&] {
        info.si_pid = 0;
        return waitid(P_PID, static_cast<id_t>(first.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == first.Pid();
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(info.si_code, CLD_EXITED);
  EXPECT_EQ(info.si_status, 0);
  ASSERT_TRUE(first.WaitExit(std::chrono::seconds(5)));
  EXPECT_NE(home.ReadFile("first.out").find("norvista: 0 camera(s) from"), std::string::npos)
      << home.ReadFile("first.out");
  // Gone with it: the next copy finds nobody.
  EXPECT_FALSE(probe.CheckAndActivate(0, 1000));
}

}  // namespace
}  // namespace norvista
