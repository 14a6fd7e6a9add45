// The camera object against the fake camera: event order, frame rate, the
// image time-out, disconnect, dropped frames and decoding.
#include "recorder/camera/IPCam2.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/Codepage.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista {
namespace {

using testing::PumpUntil;

class IPCam2Test : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApp(); }

  std::unique_ptr<TFakeCamera> StartFake(double fps = 25, std::uint16_t port = 0) {
    TFakeCameraConfig config;
    config.fps = fps;
    config.port = port;
    return StartFake(std::move(config));
  }

  std::unique_ptr<TFakeCamera> StartFake(TFakeCameraConfig config) {
    auto fake = std::make_unique<TFakeCamera>(std::move(config));
    EXPECT_TRUE(fake->Start().ok());
    return fake;
  }

  // Every line the camera logs wrote, in file order.
  std::string CameraLog() {
    std::string log;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home / "Log"))
      if (entry.is_regular_file()) log += Cp1251ToUtf8(testing::ReadWholeFile(entry.path().string()));
    return log;
  }

  std::unique_ptr<TIPCam2> MakeCamera(const TFakeCamera& fake) {
    auto cam = std::make_unique<TIPCam2>(home.Path(), clock, &realClock);
    cam->SetHost("127.0.0.1");
    cam->SetPort(fake.Port());
    cam->SetPath("/");
    cam->SetBasicAuthorization(false);
    return cam;
  }

  // Before the cameras, which raise events while they go.
  testing::TTempHome home;
  TManualClock clock;
  TSystemClock realClock;
  std::vector<std::string> events;
  int connects = 0;
  int disconnects = 0;
  int bitmaps = 0;
};

TEST_F(IPCam2Test, FirstFrameRaisesEventsInOrder) {
  auto fake = StartFake();
  auto cam = MakeCamera(*fake);
  // A frame the reader drops would connect the state without OnConnect.
  cam->SetDropFrames(false);
  cam->OnConnect = [&](TIPCam2&) { events.push_back("Connect"); };
  cam->OnChangeFrameSize = [&](TIPCam2&) { events.push_back("ChangeFrameSize"); };
  cam->OnRecording = [&](TIPCam2&, bool on) { events.push_back(on ? "Recording1" : "Recording0"); };
  cam->OnPreRecording = [&](TIPCam2&, bool on) { events.push_back(on ? "PreRecording1" : "PreRecording0"); };
  cam->OnStatus = [&](TIPCam2&, TCamStatus s) { events.push_back(s == stConnected ? "Connected" : "Status"); };
  cam->OnNewFrame = [&](TIPCam2&, const std::uint8_t*, std::int32_t) { events.push_back("NewFrame"); };
  EXPECT_FALSE(cam->IsConnecting());
  cam->Connect();
  EXPECT_TRUE(cam->IsConnecting());
  ASSERT_TRUE(PumpUntil([&] { return cam->FramesCount() - cam->DropFramesCount() >= 1; }));
  ASSERT_GE(events.size(), 6u);
  const std::vector<std::string> first(events.begin(), events.begin() + 6);
  EXPECT_EQ(first, (std::vector<std::string>{"Connect", "ChangeFrameSize", "Recording0", "PreRecording0", "Connected",
                                             "NewFrame"}));
  EXPECT_TRUE(cam->IsConnected());
  EXPECT_EQ(cam->LastError(), 0);
  EXPECT_EQ(cam->OriginalImageWidth(), 320);
  EXPECT_GT(cam->LastFrameSize(), 0);
  EXPECT_EQ(cam->Bitmap().Width(), 320);
  ASSERT_TRUE(PumpUntil([&] { return cam->Mode() == MULTI_JPEG; }));
}

// With RecordEveryFrame 3 only every third frame is written; the frames in
// between leave Recording as it was, so the camera does not show "not
// recording" two frames out of three.
TEST_F(IPCam2Test, FramesSkippedByRecordEveryFrameKeepRecordingOn) {
  auto fake = StartFake();
  auto cam = MakeCamera(*fake);
  cam->SetDropFrames(false);
  cam->SetRecordDir(home / "storage");
  cam->SetRecordEveryFrame(3);
  cam->StartRecording();
  // Frames (counted from 1) at whose start Recording was cleared, and the
  // state the skipped frames found while a scene was being written.
  std::vector<std::int64_t> clearedAt;
  std::vector<bool> skippedFound;
  cam->OnRecording = [&](TIPCam2& c, bool on) {
    if (!on && c.IsConnected()) clearedAt.push_back(c.FramesCount() + 1);
  };
  cam->OnNewFrame = [&](TIPCam2& c, const std::uint8_t*, std::int32_t) {
    if (c.RecordFramesCount() > 0 && c.FramesCount() % 3 != 0) skippedFound.push_back(c.Recording());
  };
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return cam->RecordFramesCount() >= 4; }));
  cam->Disconnect();
  ASSERT_FALSE(clearedAt.empty());
  for (const std::int64_t frame : clearedAt) EXPECT_EQ(frame % 3, 0) << frame;
  ASSERT_FALSE(skippedFound.empty());
  for (const bool recording : skippedFound) EXPECT_TRUE(recording);
}

// Index records of every scene under `folder`, read from the disk.
std::uintmax_t IndexRecordsUnder(const std::string& folder) {
  std::error_code ec;
  std::uintmax_t bytes = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".idx") bytes += it->file_size(ec);
  }
  return bytes / 16;
}

// A frame's work runs on the camera's own thread: with the user-interface
// thread busy elsewhere (no event loop), frames are still analysed and
// written. When the window catches up, every frame raises its events, in
// order, but only the latest picture is shown: pictures never queue.
TEST_F(IPCam2Test, FramesAreRecordedWhileTheWindowIsBusyAndPicturesDoNotQueue) {
  auto fake = StartFake(100);
  auto cam = MakeCamera(*fake);
  cam->SetDropFrames(false);
  cam->SetRecordDir(home / "storage");
  cam->StartRecording();
  int frames = 0;
  std::vector<std::int64_t> counts;
  cam->OnNewFrame = [&](TIPCam2& c, const std::uint8_t* bytes, std::int32_t length) {
    ++frames;
    counts.push_back(c.FramesCount());
    EXPECT_NE(bytes, nullptr);
    EXPECT_GT(length, 0);
  };
  cam->OnNewBitmap = [&](TIPCam2&, TCamImage&) { ++bitmaps; };
  cam->Connect();
  ASSERT_TRUE(testing::WaitFor([&] { return IndexRecordsUnder(home / "storage") >= 10; }));
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(cam->RecordFramesCount(), 0);
  ASSERT_TRUE(PumpUntil([&] { return cam->RecordFramesCount() >= 10; }));
  cam->Disconnect();
  EXPECT_GE(frames, 10);
  for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], static_cast<std::int64_t>(i + 1));
  EXPECT_GE(bitmaps, 1);
  EXPECT_LE(bitmaps, frames - 5);
  EXPECT_GE(IndexRecordsUnder(home / "storage"), static_cast<std::uintmax_t>(cam->RecordFramesCount()));
}

TEST_F(IPCam2Test, FpsAfterTheFirstWindowAndConnectionSpeed) {
  auto fake = StartFake(200);
  int delivered = 0;
  std::int64_t windowBytes = 0;
  auto cam = MakeCamera(*fake);
  cam->OnNewFrame = [&](TIPCam2&, const std::uint8_t*, std::int32_t length) {
    // 125 frames in a window of five seconds are 25 frames a second.
    if (++delivered == 125) clock.Advance(5000);
    windowBytes += length;
  };
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return cam->Fps() > 0; }));
  EXPECT_DOUBLE_EQ(cam->Fps(), 25.0);
  cam->Disconnect();
  EXPECT_EQ(cam->Fps(), 0);
  EXPECT_EQ(cam->ConnectionFrameCount(), 0);
  EXPECT_GT(cam->FramesCount(), 0);
  EXPECT_GE(cam->TrafCount(), windowBytes);
}

TEST_F(IPCam2Test, UnpluggedCameraTimesOutAndReconnects) {
  std::uint16_t port = 0;
  auto fake = StartFake();
  port = fake->Port();
  auto cam = MakeCamera(*fake);
  cam->SetDropFrames(false);
  cam->OnError = [&](TIPCam2&, int code) { events.push_back("Error" + std::to_string(code)); };
  cam->OnDisconnect = [&](TIPCam2&) { events.push_back("Disconnect"); };
  cam->OnStatus = [&](TIPCam2&, TCamStatus s) {
    if (s == stDisconnected) events.push_back("Disconnected");
  };
  cam->OnConnect = [&](TIPCam2&) { ++connects; };
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return cam->IsConnected(); }));
  fake->Stop();
  fake.reset();

  // Nothing before the time-out.
  clock.Advance(9000);
  events.clear();
  cam->DoTimer();
  EXPECT_TRUE(events.empty());
  clock.Advance(1000);
  cam->DoTimer();
  EXPECT_EQ(events, (std::vector<std::string>{"Error115", "Disconnect", "Disconnected"}));
  EXPECT_EQ(cam->LastError(), 115);
  EXPECT_EQ(cam->ReconnectCount(), 2);
  EXPECT_FALSE(cam->IsConnected());
  EXPECT_TRUE(cam->IsConnecting());
  EXPECT_EQ(TIPCam2::ErrorText(cam->LastError()), "Таймаут в приеме данных");

  // A camera that stays away keeps reporting, without another disconnect.
  clock.Advance(10000);
  events.clear();
  cam->DoTimer();
  EXPECT_EQ(events, (std::vector<std::string>{"Error115", "Disconnected"}));
  EXPECT_EQ(cam->ReconnectCount(), 3);

  // Frames coming back reconnect the state.
  auto back = StartFake(25, port);
  ASSERT_TRUE(PumpUntil([&] { return cam->IsConnected(); }));
  EXPECT_EQ(connects, 2);
}

TEST_F(IPCam2Test, DisconnectEndsTheConnection) {
  auto fake = StartFake();
  auto cam = MakeCamera(*fake);
  cam->OnDisconnect = [&](TIPCam2&) { ++disconnects; };
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return cam->IsConnected(); }));
  cam->Disconnect();
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(cam->IsConnected());
  EXPECT_FALSE(cam->IsConnecting());
  EXPECT_EQ(cam->Thread(), nullptr);
  EXPECT_EQ(cam->ConnectionTrafCount(), 0);
  EXPECT_EQ(cam->ReconnectCount(), 1);
  EXPECT_EQ(cam->RecordingControl().Scene(), nullptr);
}

TEST_F(IPCam2Test, DisconnectFromInsideAFrameEventIsDeferredSafely) {
  auto fake = StartFake();
  auto cam = MakeCamera(*fake);
  cam->OnNewFrame = [&](TIPCam2& sender, const std::uint8_t*, std::int32_t) { sender.Disconnect(); };
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return cam->FramesCount() > 0 && !cam->IsConnecting(); }));
  // The reader stopped once the event had returned.
  PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(cam->IsConnected());
}

TEST_F(IPCam2Test, HostChangeRestartsOnlyAConnectedCamera) {
  auto fake = StartFake();
  auto cam = MakeCamera(*fake);
  cam->SetHost("127.0.0.2");  // connecting only: nothing to restart
  cam->SetHost("127.0.0.1");
  cam->Connect();
  THTTPInputThread* first = cam->Thread();
  cam->SetHost("  ");  // still connecting: the reader stays
  EXPECT_EQ(cam->Host(), "192.168.0.20");
  EXPECT_EQ(cam->Thread(), first);
  cam->SetHost("127.0.0.1");
  ASSERT_TRUE(PumpUntil([&] { return cam->IsConnected(); }));
  cam->OnDisconnect = [&](TIPCam2&) { ++disconnects; };
  cam->SetPort(fake->Port());  // the same value still restarts
  EXPECT_EQ(disconnects, 1);
  EXPECT_TRUE(cam->IsConnecting());
  EXPECT_NE(cam->Thread(), nullptr);
}

// The RTSP settings restart a connected camera like the other connection
// settings, the same value too.
TEST_F(IPCam2Test, RtspSettingsRestartAConnectedCamera) {
  auto fake = StartFake();
  auto cam = MakeCamera(*fake);
  cam->OnDisconnect = [&](TIPCam2&) { ++disconnects; };
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"Protocol", [&] { cam->SetProtocol(TCamProtocol::HTTP); }},
      {"RTSPTransport", [&] { cam->SetRTSPTransport(TRtspTransport::UDP); }},
      {"DetectPath", [&] { cam->SetDetectPath(" /sub "); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    cam->Connect();
    ASSERT_TRUE(PumpUntil([&] { return cam->IsConnected(); }));
    const int before = disconnects;
    change();
    EXPECT_EQ(disconnects, before + 1);
    EXPECT_TRUE(cam->IsConnecting());
    cam->Disconnect();
  }
  EXPECT_EQ(cam->RTSPTransport(), TRtspTransport::UDP);
  EXPECT_EQ(cam->DetectPath(), "/sub");
}

// Frames the reader drops for coming before the frame pause has passed
// connect the state and count, bytes and all, but raise no frame event and
// do not announce the connection.
TEST_F(IPCam2Test, FramesDroppedByTheReaderConnectWithoutOnConnect) {
  auto fake = StartFake(100);
  auto cam = MakeCamera(*fake);
  cam->SetFramePause(10000);
  cam->SetDropFrames(true);
  int frameEvents = 0;
  cam->OnConnect = [&](TIPCam2&) { ++connects; };
  cam->OnStatus = [&](TIPCam2&, TCamStatus) { ++frameEvents; };
  cam->OnNewFrame = [&](TIPCam2&, const std::uint8_t*, std::int32_t) { ++frameEvents; };
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return cam->DropFramesCount() >= 3; }));
  EXPECT_TRUE(cam->IsConnected());
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(frameEvents, 0);
  EXPECT_EQ(cam->LastError(), 0);
  EXPECT_EQ(cam->LastFrameSize(), 0);
  EXPECT_EQ(cam->FramesCount(), cam->DropFramesCount());
  EXPECT_EQ(cam->ConnectionDropFramesCount(), cam->DropFramesCount());
  // The fake sends its loop in order, so the bytes of the first frames are
  // known.
  std::int64_t bytes = 0;
  const auto& loop = fake->Frames();
  for (std::int64_t k = 0; k < cam->DropFramesCount(); ++k)
    bytes += static_cast<std::int64_t>(loop[static_cast<std::size_t>(k) % loop.size()].size());
  EXPECT_EQ(cam->TrafCount(), bytes);
  EXPECT_EQ(cam->ConnectionTrafCount(), bytes);
}

// Frames that come before the frame pause has passed are dropped; the first
// one delivered after them still announces the connection.
TEST_F(IPCam2Test, AConnectionWhoseFirstFramesAreDroppedIsStillAnnounced) {
  auto fake = StartFake();
  auto cam = MakeCamera(*fake);
  cam->SetLogging(true);
  cam->SetFramePause(400);
  cam->SetDropFrames(true);
  std::int64_t droppedAtConnect = -1;
  cam->OnConnect = [&](TIPCam2& c) {
    ++connects;
    droppedAtConnect = c.DropFramesCount();
  };
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return cam->FramesCount() - cam->DropFramesCount() >= 2; }));
  EXPECT_GE(cam->DropFramesCount(), 1);
  EXPECT_EQ(connects, 1);
  EXPECT_GE(droppedAtConnect, 1);
  const std::string log = CameraLog();
  EXPECT_NE(log.find("Соединение установлено"), std::string::npos) << log;
}

TEST_F(IPCam2Test, NoDecodingWithoutLiveVideoAndMotionDetection) {
  auto fake = StartFake();
  auto cam = MakeCamera(*fake);
  cam->SetLiveVideo(false);
  cam->SetMotionDetection(false);
  cam->OnNewBitmap = [&](TIPCam2&, TCamImage&) { ++bitmaps; };
  cam->Connect();
  EXPECT_FALSE(cam->Thread()->DecodeFrames());
  ASSERT_TRUE(PumpUntil([&] { return cam->FramesCount() - cam->DropFramesCount() >= 3; }));
  EXPECT_EQ(bitmaps, 0);
  cam->SetMotionDetection(true);
  EXPECT_TRUE(cam->Thread()->DecodeFrames());
  EXPECT_FALSE(cam->Thread()->ScaleFrames());
}

// With live video off only the detector looks at the pictures: by default it
// sees the whole frame; with the fast analysis chosen, after the first frame
// the reader decodes them shrunk as far as the grid allows, the detector
// still sees the fake camera's moving content, and live video brings back
// pictures of the window's size. Leaving the fast analysis decodes whole
// frames again.
TEST_F(IPCam2Test, FastAnalysisAloneDecodesShrunkPictures) {
  TFakeCameraConfig config;
  config.width = 640;
  config.height = 480;
  auto fake = std::make_unique<TFakeCamera>(config);
  ASSERT_TRUE(fake->Start().ok());
  auto cam = MakeCamera(*fake);
  cam->SetLiveVideo(false);
  cam->MotionDetector().SetColumns(32);
  cam->MotionDetector().SetRows(24);
  cam->SetMotionDetection(true);
  int lastWidth = 0;
  bool moved = false;
  cam->OnNewBitmap = [&](TIPCam2& c, TCamImage& image) {
    lastWidth = image.Width();
    moved = moved || c.Motion();
  };
  EXPECT_FALSE(cam->FastMotionAnalysis());
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return cam->FramesCount() - cam->DropFramesCount() >= 3 && moved; }));
  EXPECT_EQ(cam->Thread()->DecodeShrink(), 1);
  EXPECT_EQ(lastWidth, 640);
  EXPECT_FALSE(cam->Thread()->ShrinkWhileScaling());

  cam->SetFastMotionAnalysis(true);
  moved = false;
  ASSERT_TRUE(PumpUntil([&] { return cam->Thread()->DecodeShrink() == 8 && lastWidth == 80 && moved; }));
  EXPECT_EQ(cam->OriginalImageWidth(), 640);
  cam->SetLiveVideo(true);
  EXPECT_EQ(cam->Thread()->DecodeShrink(), 1);
  EXPECT_TRUE(cam->Thread()->ShrinkWhileScaling());
  ASSERT_TRUE(PumpUntil([&] { return lastWidth == cam->Bitmap().Width() && lastWidth > 80; }));

  // Exact again: a picture scaled for the window is no longer shrunk while
  // decoding, and without live video the frame is decoded whole.
  cam->SetFastMotionAnalysis(false);
  EXPECT_FALSE(cam->Thread()->ShrinkWhileScaling());
  cam->SetLiveVideo(false);
  ASSERT_TRUE(PumpUntil([&] { return lastWidth == 640; }));
  EXPECT_EQ(cam->Thread()->DecodeShrink(), 1);
  // Without the detector the window's picture may be shrunk while decoding.
  cam->SetLiveVideo(true);
  cam->SetMotionDetection(false);
  EXPECT_TRUE(cam->Thread()->ShrinkWhileScaling());
}

TEST_F(IPCam2Test, ErrorNotificationsCountBadFrames) {
  auto cam = std::make_unique<TIPCam2>(home.Path(), clock, &realClock);
  std::vector<int> errors;
  cam->OnError = [&](TIPCam2&, int code) { errors.push_back(code); };
  cam->HandleNotification(TStreamError{TCamErrorCode::BrokenJpeg, 0});
  cam->HandleNotification(TStreamError{TCamErrorCode::HttpResponse, 0});
  EXPECT_EQ(errors, (std::vector<int>{114, 109}));
  EXPECT_EQ(cam->BadFramesCount(), 1);
  EXPECT_EQ(cam->LastError(), 109);
}

// The camera's thread writes a reader error's line when it meets the error,
// so a scene that a later frame opens is logged after it, however late the
// window raises the error.
TEST_F(IPCam2Test, AnErrorIsLoggedBeforeTheSceneOfALaterFrame) {
  const std::string good = testing::MakeJpeg(320, 240);
  const std::string cut = good.substr(0, good.size() / 2);  // no end marker: it fails the check
  TFakeCameraConfig config;
  // The reader lets a frame go unchecked when it comes within the frame
  // pause of the reader's start; the second one is checked in any case.
  config.frames = {cut, cut, good};
  config.faults.stallAfter = 3;
  auto fake = StartFake(config);
  auto cam = MakeCamera(*fake);
  cam->SetLogging(true);
  cam->SetRecordDir(home / "storage");
  cam->StartRecording();
  std::vector<int> errors;
  cam->OnError = [&](TIPCam2&, int code) { errors.push_back(code); };
  cam->Connect();
  // The window raises nothing while the frame thread handles the frames.
  ASSERT_TRUE(testing::WaitFor([&] { return IndexRecordsUnder(home / "storage") >= 1; }));
  ASSERT_TRUE(PumpUntil([&] { return !errors.empty() && cam->IsConnected(); }));
  for (const int code : errors) EXPECT_EQ(code, 114);
  const std::string log = CameraLog();
  const std::size_t error = log.find("Повережденный JPEG");
  const std::size_t scene = log.find("Создана новая сцена");
  ASSERT_NE(scene, std::string::npos) << log;
  EXPECT_LT(error, scene) << log;
  // One line per error.
  std::size_t lines = 0;
  for (std::size_t at = log.find("Повережденный JPEG"); at != std::string::npos;
       at = log.find("Повережденный JPEG", at + 1))
    ++lines;
  EXPECT_EQ(lines, errors.size()) << log;
}

// Frames recorded before StopRecording but not yet raised raise their
// "recording" before the stop returns, never after it.
TEST_F(IPCam2Test, NoRecordingEventOfAnEarlierFrameComesAfterAStop) {
  auto fake = StartFake(100);
  auto cam = MakeCamera(*fake);
  cam->SetDropFrames(false);
  cam->SetRecordDir(home / "storage");
  cam->StartRecording();
  bool stopped = false;
  int recordingAfterStop = 0;
  cam->OnRecording = [&](TIPCam2&, bool on) {
    if (stopped && on) ++recordingAfterStop;
  };
  cam->Connect();
  // Recorded on the frame thread, waiting for the window.
  ASSERT_TRUE(testing::WaitFor([&] { return IndexRecordsUnder(home / "storage") >= 5; }));
  cam->StopRecording();
  stopped = true;
  const std::int64_t framesAtStop = cam->FramesCount();
  EXPECT_GE(framesAtStop, 5);
  ASSERT_TRUE(PumpUntil([&] { return cam->FramesCount() >= framesAtStop + 10; }));
  EXPECT_EQ(recordingAfterStop, 0);
  EXPECT_FALSE(cam->Recording());
  EXPECT_EQ(cam->RecordingControl().Scene(), nullptr);
}

// No frame event comes while an image time-out has the camera disconnected:
// frames handled before the time-out but not yet raised are let go with the
// connection it ends, whether they wait in the queue (the window is behind)
// or in the batch being raised (the timer came inside a handler's own event
// loop); the next frame connects again.
TEST_F(IPCam2Test, NoFrameEventWhileATimeOutHasTheCameraDisconnected) {
  auto fake = StartFake(100);
  auto cam = MakeCamera(*fake);
  cam->SetDropFrames(false);
  int stray = 0;
  int timeOuts = 0;
  bool timeOutInHandler = false;
  cam->OnConnect = [&](TIPCam2&) { ++connects; };
  cam->OnStatus = [&](TIPCam2& c, TCamStatus s) {
    if (s == stConnected && !c.IsConnected()) ++stray;
  };
  cam->OnError = [&](TIPCam2&, int code) {
    if (code == 115) ++timeOuts;
  };
  cam->OnNewFrame = [&](TIPCam2& c, const std::uint8_t*, std::int32_t) {
    if (!c.IsConnected()) ++stray;
    if (std::exchange(timeOutInHandler, false)) {
      clock.Advance(c.ImageTimeOut());
      c.DoTimer();
    }
  };
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return connects == 1; }));
  for (const bool inHandler : {false, true}) {
    SCOPED_TRACE(inHandler ? "in a handler" : "queued");
    ASSERT_TRUE(testing::WaitFor([&] { return cam->PendingNotifications() >= 5; }));
    if (inHandler) {
      timeOutInHandler = true;
    } else {
      clock.Advance(cam->ImageTimeOut());
      cam->DoTimer();
      EXPECT_FALSE(cam->IsConnected());
    }
    const int expected = inHandler ? 2 : 1;
    const std::int64_t frames = cam->FramesCount();
    ASSERT_TRUE(PumpUntil([&] { return connects == expected + 1 && cam->FramesCount() >= frames + 5; }));
    EXPECT_EQ(timeOuts, expected);
    EXPECT_EQ(stray, 0);
  }
}

// OnNewFrame always gets the frame's bytes: frames handled before a
// consumer registered are not handed to it.
TEST_F(IPCam2Test, ALateFrameConsumerGetsOnlyFramesWithTheirBytes) {
  auto fake = StartFake(100);
  auto cam = MakeCamera(*fake);
  cam->SetDropFrames(false);
  cam->Connect();
  ASSERT_TRUE(testing::WaitFor([&] { return cam->PendingNotifications() >= 5; }));
  int frames = 0;
  cam->OnNewFrame = [&](TIPCam2&, const std::uint8_t* bytes, std::int32_t length) {
    ++frames;
    ASSERT_NE(bytes, nullptr);
    ASSERT_GE(length, 2);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
  };
  ASSERT_TRUE(PumpUntil([&] { return frames >= 5; }));
}

// With live video off the window takes the frame records in turns, except
// while someone consumes each frame (the web access of a recorder without
// a window): each record then wakes the window at once.
TEST_F(IPCam2Test, AFrameConsumerIsWokenForEachFrameWithLiveVideoOff) {
  TFakeCameraConfig config;
  config.fps = 10;
  config.faults.stallAfter = 5;
  auto fake = StartFake(config);
  auto cam = MakeCamera(*fake);
  cam->SetLiveVideo(false);
  cam->OnNewFrame = [&](TIPCam2&, const std::uint8_t*, std::int32_t) {};
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return cam->FramesCount() >= 1; }));
  // From here the window only waits. Each of the five frames becomes a
  // record, delivered or dropped; those not yet raised wait in the queue,
  // and a wake for them waits beside.
  const std::int64_t raised = cam->FramesCount();
  ASSERT_LT(raised, 5);
  const auto awaited = static_cast<std::size_t>(5 - raised) + 1;
  EXPECT_TRUE(testing::WaitFor([&] { return cam->PendingNotifications() == awaited; }, std::chrono::seconds(3)))
      << cam->PendingNotifications() << " pending, " << awaited << " awaited";
}

// Loading a settings file disconnects a connected camera; one that is only
// connecting keeps its reader, as the restarting setters leave it alone.
TEST_F(IPCam2Test, LoadingSettingsDisconnectsOnlyAConnectedCamera) {
  const std::string file = home / "cfg/IPCams/Gate.cam";
  {
    TIPCam2 saved(home.Path(), clock, &realClock);
    ASSERT_TRUE(saved.SaveToFile(file).ok());
  }
  for (const bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "connected" : "connecting");
    TFakeCameraConfig config;
    // Without frames the camera stays connecting.
    if (!connected) config.faults.stallAfter = 0;
    auto fake = StartFake(config);
    auto cam = MakeCamera(*fake);
    int disconnected = 0;
    cam->OnDisconnect = [&](TIPCam2&) { ++disconnected; };
    cam->Connect();
    THTTPInputThread* reader = cam->Thread();
    if (connected) {
      ASSERT_TRUE(PumpUntil([&] { return cam->IsConnected(); }));
    } else {
      ASSERT_TRUE(fake->WaitForRequests(1, std::chrono::seconds(10)));
    }
    ASSERT_TRUE(cam->LoadFromFile(file).ok());
    EXPECT_EQ(cam->CamName(), "Gate");
    EXPECT_EQ(disconnected, connected ? 1 : 0);
    EXPECT_EQ(cam->IsConnecting(), !connected);
    EXPECT_EQ(cam->Thread(), connected ? nullptr : reader);
  }
}

// Both texts of every code, as the log and the display have always shown
// them; other codes have none.
TEST(IPCam2ErrorTexts, EveryCodeKeepsItsTexts) {
  struct Case {
    int code;
    const char* logText;
    const char* shortText;
  } cases[] = {
      {100, "Неправильное имя пользователя или пароль", "Неправильное имя пользователя или пароль"},
      {101, "Ошибка иннициализации WinSock", "Ошибка иннициализации WinSock"},
      {102, "Не удалось создать сокет", "Не удалось создать сокет"},
      {103, "Не удалось подключить сокет", "Не удалось подключить сокет"},
      {104, "Не удалось отправить запрос", "Не удалось отправить запрос"},
      {105, "Таймаут функции Select()", "Таймаут функции Select()"},
      {106, "Ошибка функции Select()", "Ошибка функции Select()"},
      {107, "Ошибка в Ioctlsocket()", "Ошибка в Ioctlsocket()"},
      {108, "Ошибка чтения данных", "Ошибка чтения данных"},
      {109, "Неверный ответ HTTP сервера", "Неверный ответ HTTP сервера"},
      {110, "Неподдерживаемый тип данных", "Неподдерживаемый тип данных"},
      {111, "Не обнаружен разделитель (для MotionJPEG)", "Не обнаружен разделитель"},
      {112, "Неверный заголовок JPEG-а (или это не JPEG)", "Неверный заголовок JPEG"},
      {113, "Неожиданный конец JPEG-a", "Неожиданный конец JPEG"},
      {114, "Повережденный JPEG", "Повережденный JPEG"},
      {115, "Таймаут соедиения", "Таймаут в приеме данных"},
      {116, "В потоке RTSP нет видео H.264 или H.265", "Неподдерживаемый видеокодек"},
      {117, "Камера отказала в RTSP-сессии", "Ошибка RTSP"},
      {0, "", ""},
      {99, "", ""},
      {118, "", ""},
      {-100, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TIPCam2::ErrorLogText(c.code), c.logText) << c.code;
    EXPECT_EQ(TIPCam2::ErrorText(c.code), c.shortText) << c.code;
  }
}

TEST_F(IPCam2Test, SetterRules) {
  TIPCam2 cam(home.Path(), clock, &realClock);
  // A new camera stores no titles with its frames until asked to.
  EXPECT_FALSE(cam.RecordTitles());
  cam.SetCamName("a/b/c");
  EXPECT_EQ(cam.CamName(), "a_b_c");
  cam.SetCamName("  ");
  EXPECT_EQ(cam.CamName(), "Camera");
  cam.SetPort(70000);
  EXPECT_EQ(cam.Port(), 80);
  cam.SetFramePause(0);
  EXPECT_EQ(cam.FramePause(), 5);
  cam.SetImageTimeOut(500);
  EXPECT_EQ(cam.ImageTimeOut(), 1000);
  cam.SetHTTPVersion(" 1.1 ");
  EXPECT_EQ(cam.HTTPVersion(), "1.1");
  cam.SetHTTPVersion("2");
  EXPECT_EQ(cam.HTTPVersion(), "1.0");
  cam.SetRotateAngle(45);
  EXPECT_EQ(cam.RotateAngle(), 0);
  for (const auto& [given, kept] :
       {std::pair{"POST", "POST"}, {"GET", "GET"}, {"PUT", "GET"}, {"post", "GET"}, {" POST", "GET"}, {"", "GET"}}) {
    cam.SetCommandMethod("POST");
    cam.SetCommandMethod(given);
    EXPECT_EQ(cam.CommandMethod(), kept) << given;
  }
  cam.SetRecordDir(home / "rec/");
  EXPECT_EQ(cam.RecordDir(), home / "rec");
  EXPECT_EQ(cam.SceneRemover().Folder(), home / "rec/Camera/");
}

}  // namespace
}  // namespace norvista
