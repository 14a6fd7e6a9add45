// The headless recorder end to end against fake cameras on 127.0.0.1: the
// runner in this process and the norvista program as a child process, both
// recording for a bounded number of frames and shut down the way a
// termination signal does it; every scene must verify afterwards.
#include "recorder/app/HeadlessRunner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Codepage.h"
#include "recorder/app/DemoCamera.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/StalledListener.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"
#include "tools/fakecam/FakeCamera.h"
#include "tools/scene/SceneFormat.h"
#include "tools/scene/SceneTool.h"

namespace norvista {
namespace {

namespace fs = std::filesystem;
using scenetool::ScenePairFor;
using scenetool::TScenePair;
using testing::PumpUntil;

// Every scene (data and index pair) below `folder`.
std::vector<TScenePair> ScenesBelow(const std::string& folder) {
  std::vector<TScenePair> scenes;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return scenes;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".dat") continue;
    TScenePair pair;
    if (ScenePairFor(it->path().string(), pair)) scenes.push_back(pair);
  }
  return scenes;
}

// The camera's log files below the program folder, joined, as UTF-8.
std::string CameraLog(const std::string& home, const std::string& camName) {
  std::string text;
  std::error_code ec;
  const fs::path folder = fs::path(home) / "Log" / camName;
  if (!fs::is_directory(folder, ec)) return text;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    text += Cp1251ToUtf8(testing::ReadWholeFile(it->path().string()));
  return text;
}

bool HasLine(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

class HeadlessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApp(); }

  std::unique_ptr<TFakeCamera> StartFake() {
    TFakeCameraConfig config;
    config.fps = 25;
    auto fake = std::make_unique<TFakeCamera>(config);
    EXPECT_TRUE(fake->Start().ok());
    return fake;
  }

  // A settings file written the way the program writes them.
  void WriteCam(const std::string& name, const TFakeCamera& fake, bool motion, bool autostart = true,
                TJobType planJob = jtDisconnect, bool withPlan = false) {
    WriteCamAt(name, fake.Port(), motion, autostart, planJob, withPlan);
  }
  void WriteCamAt(const std::string& name, std::uint16_t port, bool motion, bool autostart = true,
                  TJobType planJob = jtDisconnect, bool withPlan = false) {
    TIPCam2 cam(home.Path(), clock);
    cam.SetCamName(name);
    cam.SetHost("127.0.0.1");
    cam.SetPort(port);
    cam.SetPath("/");
    cam.SetBasicAuthorization(false);
    cam.SetAutostart(autostart);
    cam.SetLogging(true);
    cam.SetEnableRecording(true);
    cam.SetMotionDetection(motion);
    if (motion) {
      cam.SetUsePreAlarmRecordingTime(true);
      cam.SetPreAlarmRecordingTime(2000);
      cam.SetUsePostAlarmRecordingTime(true);
      cam.SetPostAlarmRecordingTime(2000);
    }
    if (withPlan)
      for (int day = TShedulerItem::kFirstDay; day <= TShedulerItem::kLastDay; ++day)
        cam.Sheduler().Items().Insert(TShedulerItem{day, 0, TShedulerItem::kDayEnd, planJob});
    ASSERT_TRUE(cam.SaveToFile(home / (std::string("cfg/IPCams/") + name + ".cam")).ok());
  }

  void ExpectScenesVerify(const std::string& camName, std::int64_t minFrames) {
    const auto scenes = ScenesBelow(home / ("storage/" + camName));
    ASSERT_FALSE(scenes.empty()) << camName;
    std::int64_t frames = 0;
    for (const auto& scene : scenes) {
      const auto report = scenetool::VerifyScene(scene);
      EXPECT_TRUE(report.Ok()) << scene.dataFile << ": "
                               << (report.problems.empty() ? std::string() : report.problems.front());
      frames += report.frames;
    }
    EXPECT_GE(frames, minFrames) << camName;
  }

  // Waits up to 20 s for the child's end and gives its status. The status
  // is read without reaping, so the child object still owns the process's
  // end.
  static bool WaitEnded(testing::TChildProcess& child, siginfo_t& info) {
    return testing::WaitFor(
        [&] {
          info.si_pid = 0;
          return waitid(P_PID, static_cast<id_t>(child.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == child.Pid();
        },
        std::chrono::seconds(20));
  }

  // Before the runner, which borrows them.
  testing::TTempHome home;
  TSystemClock clock;
  std::ostringstream out;
};

TEST_F(HeadlessRunnerTest, RecordsThenShutsDownWithEverySceneVerifying) {
  auto fakeRecord = StartFake();
  auto fakeMotion = StartFake();
  auto fakePlan = StartFake();
  WriteCam("Continuous", *fakeRecord, false);
  WriteCam("Motion", *fakeMotion, true);
  WriteCam("Planned", *fakePlan, false, true, jtConnect, true);

  auto runner = std::make_unique<THeadlessRunner>(home.Path(), clock, out);
  bool shutDown = false;
  runner->OnShutdown = [&] { shutDown = true; };
  ASSERT_EQ(runner->Start(1), 3);
  TIPCam2* continuous = runner->FindCamera("Continuous");
  TIPCam2* motion = runner->FindCamera("Motion");
  TIPCam2* planned = runner->FindCamera("Planned");
  ASSERT_NE(continuous, nullptr);
  ASSERT_NE(motion, nullptr);
  ASSERT_NE(planned, nullptr);
  EXPECT_TRUE(continuous->IsConnecting());
  EXPECT_TRUE(motion->MotionDetection());

  ASSERT_TRUE(PumpUntil(
      [&] {
        return continuous->RecordFramesCount() >= 50 && motion->RecordFramesCount() >= 25 &&
               planned->FramesCount() >= 25;
      },
      std::chrono::seconds(30)))
      << runner->StatsLine(*continuous) << "\n"
      << runner->StatsLine(*motion) << "\n"
      << runner->StatsLine(*planned);
  // The statistics timer has printed a line per camera.
  ASSERT_TRUE(PumpUntil([&] { return out.str().find("Planned: state=") != std::string::npos; }));
  EXPECT_NE(out.str().find("Continuous: state=connected"), std::string::npos) << out.str();

  // The autostart timer connects an idle autostart camera whose plan allows
  // it, and leaves one without plan items alone.
  planned->Disconnect();
  continuous->Disconnect();
  ASSERT_FALSE(planned->IsConnecting());
  runner->AutoConnectStep();
  EXPECT_TRUE(planned->IsConnecting());
  EXPECT_FALSE(continuous->IsConnecting());
  continuous->Connect();
  const std::int64_t recorded = continuous->RecordFramesCount();
  ASSERT_TRUE(PumpUntil([&] { return continuous->RecordFramesCount() >= recorded + 10; }));

  EXPECT_EQ(continuous->DropFramesCount() + continuous->BadFramesCount() <= continuous->FramesCount(), true);
  runner->Shutdown();
  EXPECT_TRUE(shutDown);
  EXPECT_TRUE(runner->Closing());
  EXPECT_EQ(runner->CameraCount(), 0);
  runner->Shutdown();  // a second call does nothing
  runner.reset();

  ExpectScenesVerify("Continuous", 50);
  ExpectScenesVerify("Motion", 1);
  ExpectScenesVerify("Planned", 1);

  const std::string log = CameraLog(home.Path(), "Continuous");
  EXPECT_TRUE(HasLine(log, " - Соединение...")) << log;
  EXPECT_TRUE(HasLine(log, " - Создана новая сцена ")) << log;
  EXPECT_TRUE(HasLine(log, " - Соединение разорвано")) << log;
  EXPECT_TRUE(HasLine(log, " - Сцена закрыта ")) << log;
  const std::string motionLog = CameraLog(home.Path(), "Motion");
  EXPECT_TRUE(HasLine(motionLog, " - Создана новая сцена ")) << motionLog;
  EXPECT_TRUE(HasLine(motionLog, " - Соединение разорвано")) << motionLog;
}

TEST_F(HeadlessRunnerTest, AutostartOffStaysIdleAndShutdownWithoutCameras) {
  auto fake = StartFake();
  WriteCam("Idle", *fake, false, false, jtRecord, true);
  {
    THeadlessRunner runner(home.Path(), clock, out);
    ASSERT_EQ(runner.Start(), 1);
    runner.AutoConnectStep();
    EXPECT_FALSE(runner.Camera(0).IsConnecting());
    runner.Shutdown();
  }
  testing::TTempHome empty;
  THeadlessRunner runner(empty.Path(), clock, out);
  EXPECT_EQ(runner.Start(), 0);
  runner.Shutdown();
  EXPECT_TRUE(runner.Closing());
}

// What a service manager's journal gets: the start, each camera and each of
// its errors, a whole line each and in that order, and the end.
TEST_F(HeadlessRunnerTest, WritesOneLinePerEvent) {
  std::uint16_t deadPort = 0;
  {
    auto fake = StartFake();
    deadPort = fake->Port();
  }
  WriteCamAt("Refused", deadPort, false);
  {
    THeadlessRunner runner(home.Path(), clock, out);
    ASSERT_EQ(runner.Start(), 1);
    ASSERT_TRUE(PumpUntil([&] { return out.str().find("Refused: error ") != std::string::npos; })) << out.str();
    runner.Shutdown();
  }
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 4u) << out.str();
  EXPECT_EQ(lines[0], "norvista: started in " + home.Path());
  EXPECT_EQ(lines[1], "Refused: camera 127.0.0.1:" + std::to_string(deadPort) + ", autostart");
  EXPECT_EQ(lines[2].rfind("Refused: error ", 0), 0u) << lines[2];
  EXPECT_EQ(lines.back(), "norvista: stopped");
  EXPECT_EQ(out.str().back(), '\n');
}

TEST_F(HeadlessRunnerTest, DemoCameraFileFollowsThePort) {
  TDemoCamera demo;
  ASSERT_TRUE(demo.Start().ok());
  const std::string path = demo.WriteCamFile(home.Path(), clock);
  EXPECT_EQ(path, home / "cfg/IPCams/Demo.cam");
  TIPCam2 cam(home.Path(), clock);
  ASSERT_TRUE(cam.LoadFromFile(path).ok());
  EXPECT_EQ(cam.CamName(), "Demo");
  EXPECT_EQ(cam.Port(), demo.Port());
  EXPECT_TRUE(cam.MotionDetection());
  EXPECT_TRUE(cam.EnableRecording());
  EXPECT_TRUE(cam.Autostart());
  EXPECT_FALSE(cam.RecordTitles());
}

TEST_F(HeadlessRunnerTest, ProgramEndsCleanlyOnSigterm) {
  auto fakeRecord = StartFake();
  auto fakeMotion = StartFake();
  WriteCam("Continuous", *fakeRecord, false);
  WriteCam("Motion", *fakeMotion, true);

  testing::TChildProcess child({NORVISTA_APP, "--headless", "--home", home.Path(), "--stats", "1"},
                               home / "norvista.out");
  ASSERT_TRUE(child.Started());
  // A scene with a few frames in it.
  ASSERT_TRUE(testing::WaitFor(
      [&] {
        for (const auto& scene : ScenesBelow(home / "storage/Continuous"))
          if (scenetool::VerifyScene(scene).frames >= 10) return true;
        return false;
      },
      std::chrono::seconds(30)))
      << testing::ReadWholeFile(home / "norvista.out");
  ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
  siginfo_t info{};
  ASSERT_TRUE(WaitEnded(child, info));
  EXPECT_EQ(info.si_code, CLD_EXITED);
  EXPECT_EQ(info.si_status, 0);
  ASSERT_TRUE(child.WaitExit(std::chrono::seconds(5)));

  ExpectScenesVerify("Continuous", 10);
  const std::string output = testing::ReadWholeFile(home / "norvista.out");
  EXPECT_NE(output.find("norvista: 2 camera(s)"), std::string::npos) << output;
  EXPECT_TRUE(HasLine(CameraLog(home.Path(), "Continuous"), " - Сцена закрыта ")) << output;
}

TEST_F(HeadlessRunnerTest, ProgramEndsAtOnceOnSigtermWhileACameraNeverAnswersItsConnect) {
  // A camera address behind a firewall that drops packets: the connect
  // neither completes nor fails for about two minutes.
  testing::TStalledListener stalled;
  ASSERT_TRUE(stalled.Stalled());
  const int othersPending = stalled.PendingConnects();
  WriteCamAt("Unreachable", stalled.Port(), false);

  testing::TChildProcess child({NORVISTA_APP, "--headless", "--home", home.Path()}, home / "norvista.out");
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(testing::WaitFor([&] { return child.Exited() || stalled.PendingConnects() > othersPending; },
                               std::chrono::seconds(30)))
      << testing::ReadWholeFile(home / "norvista.out");
  ASSERT_FALSE(child.Exited()) << testing::ReadWholeFile(home / "norvista.out");

  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
  siginfo_t info{};
  ASSERT_TRUE(WaitEnded(child, info));
  const auto took = std::chrono::steady_clock::now() - signalled;
  EXPECT_EQ(info.si_code, CLD_EXITED);
  EXPECT_EQ(info.si_status, 0);
  ASSERT_TRUE(child.WaitExit(std::chrono::seconds(5)));
  // The shutdown itself, not the system's connect limit (about 127 s).
  EXPECT_LT(took, std::chrono::seconds(2)) << testing::ReadWholeFile(home / "norvista.out");
}

TEST_F(HeadlessRunnerTest, AFileSizeLimitFailsWritesInsteadOfEndingTheProgram) {
  // A limit a quota or an administrator's ulimit -f can set: writes past it
  // raise SIGXFSZ, which ends a program that does not ignore it.
  auto fake = StartFake();
  WriteCam("Limited", *fake, false);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit limited = old;
  limited.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  testing::TChildProcess child({NORVISTA_APP, "--headless", "--home", home.Path()});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  ASSERT_TRUE(child.Started());

  // The first scene reaches the limit and the recorder goes on.
  ASSERT_TRUE(testing::WaitFor(
      [&] {
        if (child.Exited()) return true;
        for (const auto& scene : ScenesBelow(home / "storage/Limited"))
          if (fs::file_size(scene.dataFile) + 8 * 1024 > limited.rlim_cur) return true;
        return false;
      },
      std::chrono::seconds(30)));
  // Fifty frames more are received while every write fails.
  const std::int64_t sent = fake->FramesSent();
  ASSERT_TRUE(
      testing::WaitFor([&] { return child.Exited() || fake->FramesSent() >= sent + 50; }, std::chrono::seconds(20)));
  ASSERT_FALSE(child.Exited()) << "the recorder ended at the file size limit";
  ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
  ASSERT_TRUE(child.WaitExit(std::chrono::seconds(20)));
  for (const auto& scene : ScenesBelow(home / "storage/Limited")) {
    const auto report = scenetool::VerifyScene(scene);
    EXPECT_TRUE(report.Ok()) << scene.dataFile << ": "
                             << (report.problems.empty() ? std::string() : report.problems.front());
  }
}

TEST_F(HeadlessRunnerTest, RecordsFfmpegsMultipartServerInCompatibilityMode) {
  if (!testing::TChildProcess::Available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  constexpr int kFrames = 50;
  const int port = testing::TChildProcess::FreeLoopbackPort();
  // ffmpeg sends its parts in chunked transfer encoding, which only the
  // marker scanner reads; frames stay small so each goes in one chunk.
  testing::TChildProcess ffmpeg(
      {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
       "testsrc=size=320x240:rate=25", "-frames:v", std::to_string(kFrames), "-q:v", "5", "-f", "mpjpeg", "-listen",
       "1", "http://127.0.0.1:" + std::to_string(port) + "/feed.mjpg"},
      home / "ffmpeg.log");
  ASSERT_TRUE(ffmpeg.Started());
  {
    TIPCam2 cam(home.Path(), clock);
    cam.SetCamName("Ffmpeg");
    cam.SetHost("127.0.0.1");
    cam.SetPort(port);
    cam.SetPath("/feed.mjpg");
    cam.SetResponseType(2);
    cam.SetBasicAuthorization(false);
    cam.SetLogging(true);
    cam.SetEnableRecording(true);
    ASSERT_TRUE(cam.SaveToFile(home / "cfg/IPCams/Ffmpeg.cam").ok());
  }

  THeadlessRunner runner(home.Path(), clock, out);
  ASSERT_EQ(runner.Start(), 1);
  TIPCam2* cam = runner.FindCamera("Ffmpeg");
  ASSERT_NE(cam, nullptr);
  // ffmpeg serves one client and ends after its last frame.
  ASSERT_TRUE(PumpUntil([&] { return ffmpeg.Exited() && cam->FramesCount() >= kFrames; }, std::chrono::seconds(60)))
      << runner.StatsLine(*cam) << "\n"
      << home.ReadFile("ffmpeg.log");
  EXPECT_EQ(cam->Mode(), SINGLE_JPEG);  // markers only: no multipart mode
  EXPECT_EQ(cam->BadFramesCount(), 0);
  // Every frame sent was seen; one that came sooner than the frame pause
  // after the one before is reported as dropped, every other one recorded.
  EXPECT_EQ(cam->FramesCount(), kFrames);
  EXPECT_EQ(cam->RecordFramesCount(), kFrames - cam->DropFramesCount());
  EXPECT_EQ(cam->OriginalImageWidth(), 320);
  const std::int64_t recorded = cam->RecordFramesCount();
  runner.Shutdown();
  ExpectScenesVerify("Ffmpeg", recorded);
  EXPECT_TRUE(HasLine(CameraLog(home.Path(), "Ffmpeg"), " - Сцена закрыта "));
}

}  // namespace
}  // namespace norvista
