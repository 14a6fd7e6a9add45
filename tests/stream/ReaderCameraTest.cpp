// The stream reader against the project's fake camera over loopback: every
// form of stream, every fault, pacing, and decoding for display.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "tests/stream/ReaderProbe.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista {
namespace {

using testing::TReaderProbe;
using testing::TSeen;

// Fixture that owns one fake camera at a time: each StartCamera call replaces m_camera, so the
// camera of the previous loop case is destroyed when the next one is assigned.
class ReaderCameraTest : public ::testing::Test {
 protected:
  TFakeCamera& StartCamera(TFakeCameraConfig config) {
    if (config.frameCount == 25) config.frameCount = 5;
    m_camera = std::make_unique<TFakeCamera>(std::move(config));
    // The start failure is only an expectation, so the case goes on and the reference is still
    // returned; the later PumpUntil assertion is what stops the test.
    const TStatus status = m_camera->Start();
    EXPECT_TRUE(status) << status.Message();
    return *m_camera;
  }
  // Must follow StartCamera, because the port comes from m_camera.
  void StartReader(TReaderProbe& probe, THTTPInputSettings s = {}) { probe.StartOn(m_camera->Port(), s); }

  std::unique_ptr<TFakeCamera> m_camera;
  // Real time for tests that do not pace frames; the pacing test builds its own manual clock
  // instead.
  TSystemClock m_clock;
};

TEST_F(ReaderCameraTest, EveryStreamFormDeliversCheckedFramesOfTheRightSize) {
  // One row per way the camera can frame its pictures; responseType is passed to the reader
  // settings unchanged.
  struct Case {
    const char* name;
    std::function<void(TFakeCameraConfig&)> setup;
    int responseType;
    bool multipart;
    // Example: with part lengths off, a 5000-byte JPEG must arrive as a 5004-byte frame, because
    // the check at the bottom adds this to each camera JPEG size.
    int extraBytes;  // what a frame carries after the picture
  } cases[] = {
      {"multipart with part lengths", [](TFakeCameraConfig&) {}, 1, true, 0},
      {"multipart without part lengths", [](TFakeCameraConfig& c) { c.partLength = false; }, 1, true, 4},
      {"multipart, quoted boundary, bare boundary lines",
       [](TFakeCameraConfig& c) {
         c.quotedBoundary = true;
         c.boundaryDashes = false;
         c.multipartType = "multipart/mixed";
       },
       1, true, 0},
      {"multipart, long boundary", [](TFakeCameraConfig& c) { c.boundary = std::string(100, 'b'); }, 1, true, 0},
      {"single pictures with length", [](TFakeCameraConfig& c) { c.mode = TFakeStreamMode::Single; }, 1, false, 0},
      {"single pictures without length",
       [](TFakeCameraConfig& c) {
         c.mode = TFakeStreamMode::Single;
         c.singleLength = TFakeLengthForm::None;
       },
       1, false, 0},
      {"single pictures, length without blank",
       [](TFakeCameraConfig& c) {
         c.mode = TFakeStreamMode::Single;
         c.singleLength = TFakeLengthForm::NoBlank;
       },
       1, false, 0},
      {"multipart cut by markers", [](TFakeCameraConfig& c) { c.partLength = false; }, 2, false, 0},
  };
  // Each case gets a fresh camera and probe; the probe's destructor stops its reader at the end of
  // the iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeCameraConfig config;
    // A high frame rate keeps the six-frame wait short.
    config.fps = 100;
    c.setup(config);
    StartCamera(config);
    TReaderProbe probe(m_clock);
    probe.reader.SetDecodeFrames(true);
    THTTPInputSettings s;
    s.responseType = c.responseType;
    StartReader(probe, s);
    // ASSERT here aborts the whole test, including the cases that follow, when six frames do not
    // arrive within the probe's default timeout.
    ASSERT_TRUE(probe.PumpUntil([&](auto&) { return probe.Frames().size() >= 6; }));
    probe.reader.Stop();
    // Decoding is on and no scaling is set, so both the record's size and the decoded picture must
    // be the camera's 320x240.
    for (const TSeen& f : probe.Frames()) {
      EXPECT_TRUE(f.jpegChecks);
      EXPECT_EQ(f.width, 320);
      EXPECT_EQ(f.height, 240);
      EXPECT_EQ(f.imageWidth, 320);
      EXPECT_EQ(f.imageHeight, 240);
      // A frame is accepted when its length matches any JPEG the camera served plus the case's
      // trailing bytes; the check does not depend on the order of the frames.
      bool known = false;
      for (const auto& jpeg : m_camera->Frames())
        known = known || f.length == static_cast<std::int32_t>(jpeg.size()) + c.extraBytes;
      EXPECT_TRUE(known) << "frame of " << f.length << " bytes";
    }
    EXPECT_EQ(probe.CountErrors(TCamErrorCode::BrokenJpeg), 0);
    // The multipart mode notification must appear exactly for the multipart cases; the marker case
    // expects none, although the camera sends multipart.
    EXPECT_EQ(probe.Count(kWmStreamMode, MULTI_JPEG) > 0, c.multipart);
    if (c.responseType == 1 && !c.multipart) {
      // Each picture costs a connection, ended by the failing wait on it.
      EXPECT_GE(m_camera->ConnectionsAccepted(), 6);
      // Six frames arrive through at least six connections, and at least five of them must already
      // have ended with the wait error; the latest may still be open when pumping stops.
      EXPECT_GE(probe.CountErrors(TCamErrorCode::Select), 5);
    }
    if (c.multipart) {
      // A multipart stream carries all its frames over a single connection.
      EXPECT_EQ(m_camera->ConnectionsAccepted(), 1);
    }
  }
}

TEST_F(ReaderCameraTest, FaultsLeadToTheirNotificationAndAReconnect) {
  struct Case {
    const char* name;
    std::function<void(TFakeCameraConfig&)> setup;
    // nullopt means no particular error is required.
    std::optional<TCamErrorCode> code;  // the error reported
    bool frames;                        // frames still arrive
    bool reconnects;                    // the reader connects again
  } cases[] = {
      {"wrong password", [](TFakeCameraConfig& c) { c.user = "admin", c.password = "other"; },
       TCamErrorCode::Unauthorized, false, true},
      {"302", [](TFakeCameraConfig& c) { c.faults.status = 302; }, TCamErrorCode::HttpResponse, false, true},
      {"text/html", [](TFakeCameraConfig& c) { c.faults.html = true; }, TCamErrorCode::ContentType, false, true},
      {"garbage", [](TFakeCameraConfig& c) { c.faults.garbageBytes = 3000; }, std::nullopt, false, true},
      {"part not a JPEG", [](TFakeCameraConfig& c) { c.faults.badPartEvery = 3; }, TCamErrorCode::JpegHeader, true,
       true},
      {"truncated frames", [](TFakeCameraConfig& c) { c.faults.truncateEvery = 3; }, TCamErrorCode::BrokenJpeg, true,
       false},
      {"close every 4 frames", [](TFakeCameraConfig& c) { c.faults.closeEvery = 4; }, std::nullopt, true, true},
      {"header without end", [](TFakeCameraConfig& c) { c.faults.endlessHeader = true; }, std::nullopt, false, true},
      // A head that trickles in a byte at a time uses up its receives.
      {"drip", [](TFakeCameraConfig& c) { c.faults.dripBytes = 4096; }, std::nullopt, false, true},
      {"long header lines", [](TFakeCameraConfig& c) { c.faults.longHeaderLine = 20'000; }, std::nullopt, true, false},
  };
  // Every case sends admin/secret with basic authorization; only the wrong-password row gives the
  // camera a different password.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeCameraConfig config;
    config.fps = 100;
    c.setup(config);
    StartCamera(config);
    TReaderProbe probe(m_clock);
    THTTPInputSettings s;
    s.basicAuthorization = true;
    s.userName = "admin";
    s.password = "secret";
    StartReader(probe, s);
    // Each goal counts only when its row asks for it. Example: "truncated frames" is done after
    // one BrokenJpeg error and eight frames, without waiting for a second connection.
    ASSERT_TRUE(probe.PumpUntil([&](auto&) {
      const bool reported = !c.code || probe.CountErrors(*c.code) > 0;
      const bool framed = !c.frames || probe.Frames().size() >= 8;
      const bool again = !c.reconnects || m_camera->ConnectionsAccepted() >= 2;
      return reported && framed && again;
    }));
    probe.reader.Stop();
    // Rows without frames must have delivered none at all, not just fewer than eight.
    if (!c.frames) {
      EXPECT_TRUE(probe.Frames().empty());
    }
    // A reconnect has to be preceded by a close notification; rows that do not reconnect must keep
    // the single first connection until Stop.
    if (c.reconnects) {
      EXPECT_GE(probe.Count(kWmClosed), 1);
    } else {
      EXPECT_EQ(m_camera->ConnectionsAccepted(), 1);
    }
  }
}

// The camera expects user admin with an empty password, which the reader's default password has to
// match.
TEST_F(ReaderCameraTest, TheRightCredentialsAreSentAndAccepted) {
  TFakeCameraConfig config;
  config.user = "admin";
  config.password = "";
  StartCamera(config);
  TReaderProbe probe(m_clock);
  THTTPInputSettings s;
  s.basicAuthorization = true;
  s.userName = "admin";
  s.path = "/video.cgi";
  StartReader(probe, s);
  ASSERT_TRUE(probe.PumpUntil([&](auto&) { return probe.Frames().size() >= 2; }));
  probe.reader.Stop();
  EXPECT_EQ(probe.Count(kWmError), 0);
  const auto log = m_camera->RequestLog();
  // Exactly one request: the reader neither retried nor reconnected while two frames arrived.
  ASSERT_EQ(log.size(), 1u);
  // The request the camera saw must be byte for byte what BuildRequest makes from the reader's
  // settings, host and port included.
  EXPECT_EQ(log[0], THTTPInputThread::BuildRequest(probe.reader.Settings()));
}

// Frames come as fast as they can be read; every frame notification moves
// the clock by 40 ms, as a 25 frames/s camera would.
TEST_F(ReaderCameraTest, FramePauseDropsOrWaitsOutEarlyFrames) {
  for (bool drop : {true, false}) {
    SCOPED_TRACE(drop ? "dropping" : "waiting");
    TFakeCameraConfig config;
    config.fps = 0;
    StartCamera(config);
    TManualClock clock;
    TReaderProbe probe(clock);
    // One delivered frame per 1000 ms of clock time.
    probe.reader.SetFramePause(1000);
    probe.reader.SetDropFrames(drop);
    std::vector<std::int64_t> deliveredAt;
    probe.onSeen = [&](const TSeen& s) {
      if (s.msg == kWmNewFrame) deliveredAt.push_back(clock.TickMs());
      // Drops also advance the clock, so the dropping run moves camera time forward only through
      // these notifications.
      if (s.msg == kWmNewFrame || s.msg == kWmDropFrame) clock.Advance(40);
    };
    StartReader(probe);
    ASSERT_TRUE(probe.PumpUntil([&](auto&) { return deliveredAt.size() >= 4; }));
    probe.reader.Stop();
    // One delivered frame a second of camera time.
    for (size_t i = 1; i < deliveredAt.size(); ++i) EXPECT_EQ(deliveredAt[i] - deliveredAt[i - 1], 1000);
    if (drop) {
      // 24 dropped frames between two delivered ones.
      int drops = 0;
      std::vector<int> gaps;
      // Drops before the first delivered frame are not counted, because they do not lie between
      // two deliveries.
      bool started = false;
      for (const TSeen& s : probe.seen) {
        if (s.msg == kWmDropFrame) ++drops;
        if (s.msg != kWmNewFrame) continue;
        if (started) gaps.push_back(drops);
        started = true;
        drops = 0;
      }
      EXPECT_EQ(gaps, std::vector<int>(gaps.size(), 24));
      // At least four deliveries give at least three gaps, so the comparison above is not vacuous.
      EXPECT_GE(gaps.size(), 3u);
    } else {
      // When waiting, early frames are held back rather than reported as drops.
      EXPECT_EQ(probe.Count(kWmDropFrame), 0);
    }
  }
}

TEST_F(ReaderCameraTest, DecodedPicturesKeepTheTargetSize) {
  struct Case {
    int cameraWidth, cameraHeight;
    bool scale;
    int targetWidth, targetHeight;
    int imageWidth, imageHeight;
  } cases[] = {
      {640, 480, false, 320, 240, 640, 480},  // no scaling: the decoded picture
      {640, 480, true, 640, 480, 640, 480},   // already the target size
      {640, 480, true, 320, 240, 320, 240},   // every second pixel of the whole decode
      {640, 480, true, 100, 75, 100, 75},     // the whole decode scaled
      {640, 480, true, 400, 300, 400, 300},   // too little to shrink while decoding
      {320, 240, true, 640, 480, 640, 480},   // enlarged
  };
  // Each size gets its own camera, since the camera's width and height are fixed when it is
  // constructed.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cameraWidth << "x" << c.cameraHeight << " to " << c.targetWidth << "x"
                                      << c.targetHeight);
    TFakeCameraConfig config;
    config.width = c.cameraWidth;
    config.height = c.cameraHeight;
    config.fps = 100;
    StartCamera(config);
    TReaderProbe probe(m_clock);
    probe.reader.SetDecodeFrames(true);
    probe.reader.SetScaleFrames(c.scale);
    probe.reader.SetTargetWidth(c.targetWidth);
    probe.reader.SetTargetHeight(c.targetHeight);
    StartReader(probe);
    ASSERT_TRUE(probe.PumpUntil([&](auto&) { return probe.Frames().size() >= 2; }));
    probe.reader.Stop();
    for (const TSeen& f : probe.Frames()) {
      EXPECT_EQ(f.width, c.cameraWidth);
      EXPECT_EQ(f.imageWidth, c.imageWidth);
      EXPECT_EQ(f.imageHeight, c.imageHeight);
    }
  }
  // Without decoding there is no picture.
  TFakeCameraConfig config;
  StartCamera(config);
  TReaderProbe probe(m_clock);
  StartReader(probe);
  ASSERT_TRUE(probe.PumpUntil([&](auto&) { return probe.Frames().size() >= 1; }));
  probe.reader.Stop();
  // Without decoding the frame has no picture, so the probe leaves its image size at zero while
  // the record still carries the stream's 320 width.
  EXPECT_EQ(probe.Frames()[0].imageWidth, 0);
  EXPECT_EQ(probe.Frames()[0].width, 320);
}

}  // namespace
}  // namespace norvista
