// The camera's gesture commands, its per-second statistics, the plan acting
// in the timer step, the motion hooks' frame pause, and recording through the
// camera with the scene remover's reports, against the fake camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Codepage.h"
#include "common/DateTime.h"
#include "common/FilesUtils.h"
#include "recorder/camera/IPCam2.h"
#include "recorder/control/PtzMapping.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/StalledListener.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista {
namespace {

using namespace std::chrono_literals;
using testing::PumpUntil;

class IPCam2FeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    TFakeCameraConfig config;
    config.fps = 25;
    fake = std::make_unique<TFakeCamera>(config);
    ASSERT_TRUE(fake->Start().ok());
    cam = std::make_unique<TIPCam2>(home.Path(), clock, &realClock);
    cam->SetHost("127.0.0.1");
    cam->SetPort(fake->Port());
    cam->SetPath("/");
    cam->SetBasicAuthorization(false);
  }

  void ConnectAndWait() {
    cam->Connect();
    ASSERT_TRUE(PumpUntil([&] { return cam->IsConnected(); }));
  }

  // The request lines of the commands the fake camera saw (the stream's own
  // requests ask for "/").
  std::vector<std::string> CommandRequests() const {
    std::vector<std::string> lines;
    for (const std::string& head : fake->RequestLog()) {
      const std::string first = head.substr(0, head.find("\r\n"));
      if (first.rfind("GET /ptz", 0) == 0) lines.push_back(head);
    }
    return lines;
  }

  static std::string FirstLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

  testing::TTempHome home;
  TManualClock clock;
  TSystemClock realClock;
  std::unique_ptr<TFakeCamera> fake;
  std::unique_ptr<TIPCam2> cam;
};

TEST_F(IPCam2FeaturesTest, CommandSetterTrimsAllButStopCommands) {
  cam->SetCommand("MoveUpCommand", " \t/ptz?up\r\n");
  EXPECT_EQ(cam->Command("MoveUpCommand"), "/ptz?up");
  cam->SetCommand("MoveUpStopCommand", " /ptz?stop ");
  EXPECT_EQ(cam->Command("MoveUpStopCommand"), " /ptz?stop ");
  EXPECT_EQ(cam->Command("ZoomInStopCommand"), "");
  EXPECT_EQ(cam->Command("Preset10Command"), "/");
}

TEST_F(IPCam2FeaturesTest, MoveAndStopReachTheCameraInOrderWithCredentials) {
  cam->SetUserName("admin");
  cam->SetPassword("secret");
  cam->SetCommand("MoveRightCommand", "/ptz?move=right");
  cam->SetCommand("MoveRightStopCommand", "/ptz?move=stop");
  cam->SetCommand("MoveCenterCommand", "/ptz?move=home");
  cam->SetInvertPTZ(true);

  cam->SendCommand(kPtzMoveLeft);  // not connected: ignored
  ConnectAndWait();
  cam->SendCommand(kPtzMoveLeft);    // inverted: right, then its stop
  cam->SendCommand(kPtzMoveCenter);  // no stop command
  ASSERT_TRUE(PumpUntil([&] { return CommandRequests().size() >= 3; }, 20s));
  const auto requests = CommandRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(FirstLine(requests[0]), "GET /ptz?move=right HTTP/1.1");
  EXPECT_EQ(FirstLine(requests[1]), "GET /ptz?move=stop HTTP/1.1");
  EXPECT_EQ(FirstLine(requests[2]), "GET /ptz?move=home HTTP/1.1");
  // "admin:secret"
  EXPECT_NE(requests[0].find("Authorization: Basic YWRtaW46c2VjcmV0\r\n"), std::string::npos);
  EXPECT_NE(requests[0].find("Host: 127.0.0.1:" + std::to_string(fake->Port()) + "\r\n"), std::string::npos);
}

TEST_F(IPCam2FeaturesTest, DisconnectDropsTheQueuedCommands) {
  cam->SetCommand("MoveRightCommand", "/ptz?move=right");
  cam->SetCommand("MoveRightStopCommand", "/ptz?move=stop");
  ConnectAndWait();
  // A command whose connect never completes holds the sender, so what the
  // gesture queues stays queued.
  testing::TStalledListener stalled;
  ASSERT_TRUE(stalled.Stalled());
  ASSERT_TRUE(cam->CommandSender().AddCommand(stalled.Url()));
  ASSERT_TRUE(testing::WaitFor([&] { return cam->CommandSender().Queued().empty(); }));
  cam->SendCommand(kPtzMoveRight);
  ASSERT_EQ(cam->CommandSender().Queued().size(), 2u);

  cam->Disconnect();
  EXPECT_TRUE(cam->CommandSender().Queued().empty());
}

TEST_F(IPCam2FeaturesTest, PointAndMoveFillsTheCameraPosition) {
  cam->SetCommand("MoveXYCommand", "/ptz?x={X}&y={Y}");
  cam->SetRotateAngle(180);
  cam->SetDisplayRect(TRect{0, 0, 320, 240});
  ConnectAndWait();
  ASSERT_EQ(cam->OriginalImageWidth(), 320);
  cam->SendCommand(kPtzMoveXY, 80, 60);
  ASSERT_TRUE(PumpUntil([&] { return !CommandRequests().empty(); }, 20s));
  EXPECT_EQ(FirstLine(CommandRequests()[0]), "GET /ptz?x=240&y=180 HTTP/1.1");
}

TEST_F(IPCam2FeaturesTest, ConnectionSpeedAndTimeFollowTheTimerStep) {
  std::int64_t secondBytes = 0;
  std::vector<std::int64_t> mismatches;
  int ticks = 0;
  cam->SetDropFrames(false);
  cam->OnNewFrame = [&](TIPCam2&, const std::uint8_t*, std::int32_t length) { secondBytes += length; };
  // The one-second timer also runs on its own; every tick must report the
  // bytes of the period before it.
  cam->OnTimer = [&](TIPCam2& sender) {
    if (sender.ConnectionSpeed() != secondBytes) mismatches.push_back(sender.ConnectionSpeed() - secondBytes);
    secondBytes = 0;
    ++ticks;
  };
  cam->DoTimer();
  EXPECT_EQ(cam->ConnectionTime(), 0);  // not connected yet
  ConnectAndWait();
  ASSERT_TRUE(PumpUntil([&] { return secondBytes > 0; }));
  const std::int64_t before = cam->ConnectionTime();
  cam->DoTimer();
  EXPECT_GT(cam->ConnectionSpeed(), 0);
  EXPECT_EQ(cam->ConnectionTime(), before + 1);
  EXPECT_EQ(cam->GlobalTime(), ticks);
  EXPECT_TRUE(mismatches.empty());
  cam->Disconnect();
  EXPECT_EQ(cam->ConnectionSpeed(), 0);
  EXPECT_EQ(cam->ConnectionTime(), 0);
}

TEST_F(IPCam2FeaturesTest, PlanActsInTheTimerStepWithTheMovedClock) {
  // Monday 2026-12-14: view 8:00-12:00, record 12:00-18:00, off otherwise.
  TDateTime monday = 0;
  ASSERT_TRUE(TryEncodeDate(2026, 12, 14, monday));
  ASSERT_EQ(DayOfWeek(monday), 2);  // Sunday is 1
  auto at = [&](int h, int m) {
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeTime(h, m, 0, 0, t));
    return t;
  };
  cam->Sheduler().Items().Insert(TShedulerItem{1, at(8, 0), at(12, 0), jtConnect});
  cam->Sheduler().Items().Insert(TShedulerItem{1, at(12, 0), at(18, 0), jtRecord});
  cam->Sheduler().SetActive(true);

  clock.Set(monday + at(7, 0));
  cam->DoTimer();
  EXPECT_FALSE(cam->IsConnecting());

  clock.Set(monday + at(9, 0));
  cam->DoTimer();
  EXPECT_TRUE(cam->IsConnecting());
  EXPECT_FALSE(cam->EnableRecording());

  clock.Set(monday + at(13, 0));
  cam->DoTimer();
  EXPECT_TRUE(cam->EnableRecording());
  ASSERT_TRUE(PumpUntil([&] { return cam->RecordFramesCount() > 0; }));

  clock.Set(monday + at(19, 0));
  cam->DoTimer();
  EXPECT_FALSE(cam->IsConnecting());
  EXPECT_EQ(cam->RecordingControl().Scene(), nullptr);

  // Switched off, the plan is kept but does nothing.
  cam->Sheduler().SetActive(false);
  clock.Set(monday + at(9, 0));
  cam->DoTimer();
  EXPECT_FALSE(cam->IsConnecting());
}

TEST_F(IPCam2FeaturesTest, MotionHooksChangeAndRestoreTheFramePause) {
  cam->SetFramePause(40);
  cam->SetFramePauseOnMotion(5);
  cam->SetReturnFramePauseTime(3);
  double seenIntensity = 0;
  int noMotion = 0;
  cam->OnMotionDetected = [&](TMotionDetector&, double intensity) { seenIntensity = intensity; };
  cam->OnMotionNotDetected = [&](TMotionDetector&, double) { ++noMotion; };
  TMotionDetector& detector = cam->MotionDetector();
  detector.OnMotion(detector, 0.5);  // no reader: only the event
  EXPECT_EQ(seenIntensity, 0.5);
  cam->Connect();
  THTTPInputThread* reader = cam->Thread();
  ASSERT_NE(reader, nullptr);

  detector.OnMotion(detector, 0.7);  // the switch is off
  EXPECT_EQ(reader->FramePause(), 40);
  cam->SetChangeFramePauseOnMotion(true);
  EXPECT_EQ(reader->FramePause(), 5);
  cam->SetChangeFramePauseOnMotion(false);
  EXPECT_EQ(reader->FramePause(), 40);
  cam->SetChangeFramePauseOnMotion(true);
  detector.OnMotion(detector, 0.7);
  EXPECT_EQ(reader->FramePause(), 5);
  // Long after the detector's last motion the normal pause comes back.
  clock.Set(detector.LastMotionTime() + 10.0 / 86400);
  detector.OnNoMotion(detector, 0.1);
  EXPECT_EQ(reader->FramePause(), 40);
  EXPECT_EQ(noMotion, 1);
}

TEST_F(IPCam2FeaturesTest, RecordingThroughTheCameraAndTheRemoversReports) {
  cam->SetRecordDir(home / "storage");
  cam->SetCloseSceneIfTimeOut(true);
  cam->StartRecording();
  ConnectAndWait();
  ASSERT_TRUE(PumpUntil([&] { return cam->RecordFramesCount() >= 10; }));
  ASSERT_NE(cam->RecordingControl().Scene(), nullptr);
  // The remover measures the camera's folder and reports it.
  ASSERT_TRUE(PumpUntil([&] { return cam->UsedDiskSpace() > 0; }));
  EXPECT_TRUE(cam->Recording());

  // The camera goes away: the time-out closes the scene.
  fake->Stop();
  clock.Advance(cam->ImageTimeOut());
  cam->DoTimer();
  EXPECT_EQ(cam->LastError(), 115);
  EXPECT_EQ(cam->RecordingControl().Scene(), nullptr);
  EXPECT_TRUE(cam->EnableRecording());
  cam->Disconnect();
}

// Everything a camera's log holds, as UTF-8.
std::string LogText(const testing::TTempHome& place) {
  std::string text;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(place / "Log", error))
    if (entry.is_regular_file()) text += Cp1251ToUtf8(testing::ReadWholeFile(entry.path().string()));
  return text;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The scene remover takes nothing from the window's thread: while it handles
// no events, the scene over the camera's limit goes and the used space
// follows. The deletion reaches the log once events are handled again, or,
// when the camera goes first, as it goes.
TEST_F(IPCam2FeaturesTest, TheRemoverDeletesWhileTheWindowIsBusyAndEveryDeletionIsLogged) {
  for (const bool handled : {true, false}) {
    SCOPED_TRACE(handled ? "events handled" : "camera destroyed first");
    testing::TTempHome place;
    ASSERT_TRUE(ForceFolders(place / "storage"));
    place.WriteFile("staging/day/a.dat", std::string(1'048'576 + 1000, 'd'));
    place.WriteFile("staging/day/a.idx", std::string(16, 'i'));
    auto camera = std::make_unique<TIPCam2>(place.Path(), clock, &realClock);
    camera->SetLogging(true);
    camera->SetUseMaxCameraUsedDiskSpace(true);
    camera->SetMaxCameraUsedDiskSpace(1'048'576);
    // Moved in whole, so the remover never meets an empty day folder to take.
    ASSERT_EQ(std::rename((place / "staging").c_str(), (place / "storage/Camera").c_str()), 0);

    ASSERT_TRUE(testing::WaitFor(
        [&] { return !std::filesystem::exists(place / "storage/Camera/day/a.dat") && camera->UsedDiskSpace() == 16; }));
    if (handled) {
      ASSERT_TRUE(PumpUntil([&] { return Count(LogText(place), "Причина удаления") > 0; }));
    } else {
      EXPECT_EQ(LogText(place).find("Причина удаления"), std::string::npos);
      camera.reset();
    }
    const std::string log = LogText(place);
    EXPECT_EQ(Count(log, "Причина удаления"), 1u) << log;
    EXPECT_EQ(Count(log, "Сцена " + (place / "storage/Camera/day/a.")), 1u) << log;
    EXPECT_EQ(Count(log, " удалена. Причина удаления: Лимит использованного дискового пространства исчерпан."), 1u)
        << log;
  }
}

TEST_F(IPCam2FeaturesTest, TimeOutKeepsTheSceneWhenAskedTo) {
  cam->SetRecordDir(home / "storage");
  cam->SetCloseSceneIfTimeOut(false);
  cam->StartRecording();
  ConnectAndWait();
  ASSERT_TRUE(PumpUntil([&] { return cam->RecordFramesCount() >= 3; }));
  fake->Stop();
  clock.Advance(cam->ImageTimeOut());
  cam->DoTimer();
  EXPECT_EQ(cam->LastError(), 115);
  EXPECT_NE(cam->RecordingControl().Scene(), nullptr);
  cam->Disconnect();
  EXPECT_EQ(cam->RecordingControl().Scene(), nullptr);
}

TEST_F(IPCam2FeaturesTest, SavingIntoAnUnwritablePlaceIsQuiet) {
  // A file where the folder should be: nothing can be written, the failure
  // is only the caller's to see, and the camera goes on.
  home.WriteFile("blocker", "x");
  EXPECT_FALSE(cam->SaveToFile(home / "blocker/cam.cam").ok());
  EXPECT_FALSE(std::filesystem::exists(home / "blocker/cam.cam"));
  EXPECT_EQ(cam->Port(), fake->Port());
}

}  // namespace
}  // namespace norvista
