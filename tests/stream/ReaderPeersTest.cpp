// The stream reader against stream servers nobody here wrote: ffmpeg's
// multipart server (chunked transfer encoding, so read by markers) and the
// stream server of the motion package, fed from the fake camera.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/stream/ReaderProbe.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista {
namespace {

using testing::TChildProcess;
using testing::TReaderProbe;
using testing::TSeen;

// Skipped, not failed, when ffmpeg is missing from the test machine.
TEST(ReaderPeers, FfmpegMultipartServerReadByMarkersDeliversEveryFrame) {
  if (!TChildProcess::Available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  testing::TTempHome home;
  // ffmpeg serves a single client (-listen 1), paced in real time, and exits after these 50
  // test-pattern frames.
  constexpr int kFrames = 50;
  const int port = TChildProcess::FreeLoopbackPort();
  // Frames stay well under 32 KiB so ffmpeg writes each in one chunk.
  TChildProcess ffmpeg({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=25", "-frames:v", std::to_string(kFrames), "-q:v", "5", "-f",
                        "mpjpeg", "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/feed.mjpg"},
                       home / "ffmpeg.log");
  ASSERT_TRUE(ffmpeg.Started());

  TSystemClock clock;
  TReaderProbe probe(clock);
  THTTPInputSettings s;
  s.path = "/feed.mjpg";
  // The same responseType as the camera test's "multipart cut by markers" row.
  s.responseType = 2;
  // No frame pause, so no frame is dropped and the count below can equal kFrames exactly.
  probe.reader.SetFramePause(0);
  probe.reader.SetDecodeFrames(true);
  probe.StartOn(static_cast<std::uint16_t>(port), s);
  // Fifty frames at 25 frames/s take two seconds, and the wait ends only when ffmpeg has exited
  // and the reader has reported the close; on failure ffmpeg's log is printed.
  ASSERT_TRUE(
      probe.PumpUntil([&](auto&) { return ffmpeg.Exited() && probe.Count(kWmClosed) >= 1; }, std::chrono::seconds(60)))
      << home.ReadFile("ffmpeg.log");
  probe.reader.Stop();
  // Records notifications queued before Stop that PumpUntil has not dispatched yet.
  probe.notifier.Dispatch();
  const auto frames = probe.Frames();
  EXPECT_EQ(frames.size(), static_cast<size_t>(kFrames));
  for (const TSeen& f : frames) {
    EXPECT_TRUE(f.jpegChecks);
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.imageHeight, 240);
  }
  EXPECT_EQ(probe.CountErrors(TCamErrorCode::BrokenJpeg), 0);
}

TEST(ReaderPeers, MotionStreamServerSpeaksTheCameraForm) {
  if (!TChildProcess::Available("motion")) GTEST_SKIP() << "motion is not installed";
  testing::TTempHome home;
  TFakeCameraConfig config;
  config.fps = 25;
  TFakeCamera camera(config);
  ASSERT_TRUE(camera.Start());
  const int streamPort = TChildProcess::FreeLoopbackPort();
  {
    std::ofstream conf(home / "motion.conf");
    conf << "daemon off\nsetup_mode off\nlog_file " << (home / "motion.log") << "\nlog_level 6\n"
         << "target_dir " << home.Path() << "\nnetcam_url http://127.0.0.1:" << camera.Port() << "/video.mjpg\n"
         << "width 320\nheight 240\nframerate 25\nstream_port " << streamPort
         << "\nstream_localhost on\nstream_maxrate 25\nstream_quality 75\nwebcontrol_port 0\n"
         << "movie_output off\npicture_output off\n";
  }
  // motion reads the fake camera as its netcam and serves it again on streamPort, which is
  // reachable only from localhost.
  TChildProcess motion({"motion", "-n", "-c", home / "motion.conf"}, home / "motion.out");
  ASSERT_TRUE(motion.Started());

  TSystemClock clock;
  TReaderProbe probe(clock);
  probe.reader.SetDecodeFrames(true);
  // Default settings: read the way the camera test reads a plain multipart camera.
  probe.StartOn(static_cast<std::uint16_t>(streamPort));
  ASSERT_TRUE(probe.PumpUntil([&](auto&) { return probe.Frames().size() >= 10; }, std::chrono::seconds(60)))
      << home.ReadFile("motion.log");
  probe.reader.Stop();
  motion.Terminate();
  // motion's stream must have been recognized as multipart at least once.
  EXPECT_GE(probe.Count(kWmStreamMode, MULTI_JPEG), 1);
  EXPECT_EQ(probe.CountErrors(TCamErrorCode::BrokenJpeg), 0);
  for (const TSeen& f : probe.Frames()) {
    EXPECT_TRUE(f.jpegChecks);
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.imageHeight, 240);
  }
}

}  // namespace
}  // namespace norvista
