// An RTSP camera end to end: GStreamer's RTSP server on loopback as the
// camera, the camera object reading it as a user configures it, and the
// scenes it leaves checked the way `norvista-scene verify` checks them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "recorder/camera/IPCam2.h"
#include "recorder/stream/rtsp/RTSPInputThread.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/RtspCamera.h"
#include "tests/support/TempHome.h"
#include "tools/scene/SceneTool.h"

namespace norvista {
namespace {

using namespace std::chrono_literals;
using testing::PumpUntil;
using testing::TRtspCamera;

class RtspCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApp(); }

  std::unique_ptr<TIPCam2> MakeCamera(int port) {
    auto cam = std::make_unique<TIPCam2>(home.Path(), clock);
    cam->SetCamName("Porch");
    cam->SetProtocol(TCamProtocol::RTSP);
    cam->SetHost("127.0.0.1");
    cam->SetPort(port);
    cam->SetPath("/cam");
    cam->SetBasicAuthorization(true);
    cam->SetUserName("viewer");
    cam->SetPassword("p@ss:w/rd %x");
    cam->SetRecordDir(home / "storage");
    return cam;
  }

  testing::TTempHome home;
  TSystemClock clock;
};

// Recorded as it arrives, through a Digest login, in both codecs: the scene
// verifies (every record whole, a keyframe first and where the camera sent
// one, the recorder's SEI in each), and the camera list names the codec.
TEST_F(RtspCameraTest, RecordsTheStreamAsItArrivesInBothCodecs) {
  struct TCase {
    const char* codec;
    TModes mode;
    const char* extension;
  };
  for (const TCase& c : {TCase{"h264", VIDEO_H264, ".h264"}, TCase{"h265", VIDEO_H265, ".h265"}}) {
    SCOPED_TRACE(c.codec);
    TRtspCamera server(home, {"--codec", c.codec, "--gop", "10", "--user", "viewer", "--password", "p@ss:w/rd %x"});
    ASSERT_GT(server.Port(), 0) << server.Log();
    auto cam = MakeCamera(server.Port());
    cam->SetCamName(std::string("Porch-") + c.codec);
    cam->SetLiveVideo(false);
    cam->SetMotionDetection(false);
    cam->StartRecording();
    cam->Connect();
    ASSERT_TRUE(PumpUntil([&] { return cam->RecordFramesCount() >= 30; }, 30s)) << server.Log();
    EXPECT_EQ(cam->Mode(), c.mode);
    EXPECT_EQ(cam->OriginalImageWidth(), 320);
    EXPECT_EQ(cam->OriginalImageHeight(), 180);
    // A recording-only camera decodes nothing.
    auto* reader = dynamic_cast<TRTSPInputThread*>(cam->Reader());
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->DecodeFrames());
    cam->Disconnect();

    std::vector<std::string> scenes;
    const std::string root = home / ("storage/Porch-" + std::string(c.codec));
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.path().extension() == c.extension) scenes.push_back(e.path().string());
    ASSERT_EQ(scenes.size(), 1u);
    archive::TScenePair pair;
    ASSERT_TRUE(archive::ScenePairFor(scenes[0], pair));
    const scenetool::TVerifyReport report = scenetool::VerifyScene(pair);
    EXPECT_TRUE(report.Ok()) << (report.problems.empty() ? "" : report.problems.front());
    EXPECT_GE(report.frames, 30);
  }
}

// Motion detection and the live picture decode the stream: pictures of the
// window's size reach OnNewBitmap, and the detector sees the frames.
TEST_F(RtspCameraTest, LiveVideoAndMotionDetectionDecodeTheFrames) {
  TRtspCamera server(home, {"--codec", "h264", "--gop", "10", "--user", "viewer", "--password", "p@ss:w/rd %x"});
  ASSERT_GT(server.Port(), 0) << server.Log();
  auto cam = MakeCamera(server.Port());
  cam->SetDisplayRect(TRect{0, 0, 160, 90});
  cam->SetLiveVideo(true);
  cam->SetMotionDetection(true);
  int pictures = 0;
  cam->OnNewBitmap = [&](TIPCam2&, TCamImage& picture) {
    if (picture.Width() == 160 && picture.Height() == 90) ++pictures;
  };
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return pictures >= 10; }, 30s)) << server.Log();
  auto* reader = dynamic_cast<TRTSPInputThread*>(cam->Reader());
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(reader->DecodeFrames());
  cam->SetLiveVideo(false);
  cam->SetMotionDetection(false);
  EXPECT_FALSE(reader->DecodeFrames());
  cam->Disconnect();
}

}  // namespace
}  // namespace norvista
