#include "recorder/stream/rtsp/RTSPInputThread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/UniqueFd.h"
#include "recorder/image/CamImage.h"
#include "recorder/media/ParameterSets.h"
#include "recorder/media/av/AvVideoDecoder.h"
#include "tests/stream/rtsp/RawClips.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NameLookups.h"
#include "tests/support/RtspCamera.h"
#include "tests/support/StalledListener.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"
#include "tools/fakertsp/FakeRtspCamera.h"
#include "tools/fakertsp/RtspClip.h"

namespace norvista {
namespace {

using testing::TBytes;
using testing::TRtspCamera;
using namespace std::chrono_literals;

// The camera's side: every frame copied, every notification and log line in
// the order they came, all on the reader's thread.
class TRecordingSink final : public TFrameSink {
 public:
  struct TFrame {
    TBytes bytes;
    TCodec codec = TCodec::Jpeg;
    bool keyframe = false;
    int width = 0;
    int height = 0;
    bool image = false;
    int imageWidth = 0;
    int imageHeight = 0;
  };
  // One entry per thing met: a frame (kWmNewFrame) or a notification.
  struct TEvent {
    int msg = 0;
    int value = 0;  // the error code or the stream mode
  };

  void NewFrame(const TFrameInfo& info) override {
    std::lock_guard lock(m_mutex);
    m_frames.push_back({TBytes(info.bytes, info.bytes + info.length), info.codec, info.keyframe, info.width,
                        info.height, info.image != nullptr, info.image ? info.image->Width() : 0,
                        info.image ? info.image->Height() : 0});
    m_events.push_back({kWmNewFrame, 0});
  }
  void DropFrame(const std::uint8_t*, std::int32_t) override {
    std::lock_guard lock(m_mutex);
    m_events.push_back({kWmDropFrame, 0});
  }
  void Notify(const TNotification& n) override {
    int value = 0;
    if (const auto* e = std::get_if<TStreamError>(&n.payload)) value = ErrorNumber(e->code);
    if (const auto* m = std::get_if<TStreamModeChanged>(&n.payload)) value = m->mode;
    std::lock_guard lock(m_mutex);
    m_events.push_back({n.Msg(), value});
  }
  void Log(std::string_view line) {
    std::lock_guard lock(m_mutex);
    m_log.emplace_back(line);
  }

  void Clear() {
    std::lock_guard lock(m_mutex);
    m_frames.clear();
    m_events.clear();
    m_log.clear();
  }

  std::vector<TFrame> Frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
  }
  std::size_t FrameCount() const {
    std::lock_guard lock(m_mutex);
    return m_frames.size();
  }
  std::vector<TEvent> Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<std::string> LogLines() const {
    std::lock_guard lock(m_mutex);
    return m_log;
  }
  // The error codes reported so far, in order.
  std::vector<int> Errors() const {
    std::vector<int> codes;
    for (const TEvent& e : Events()) {
      if (e.msg == kWmError) codes.push_back(e.value);
    }
    return codes;
  }
  int Count(int msg) const {
    int n = 0;
    for (const TEvent& e : Events()) n += e.msg == msg ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<TFrame> m_frames;
  std::vector<TEvent> m_events;
  std::vector<std::string> m_log;
};

class RTSPReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::TChildProcess::Available("ffmpeg") || !testing::TChildProcess::Available("ffprobe"))
      GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  }

  // A reader with the sink, not started.
  std::unique_ptr<TRTSPInputThread> MakeReader(const TClock& clock, const TRTSPInputSettings& settings) {
    auto reader = std::make_unique<TRTSPInputThread>(clock);
    reader->SetFrameSink(&m_sink);
    reader->SetLog([this](std::string_view line) { m_sink.Log(line); });
    reader->SetSettings(settings);
    return reader;
  }

  static TRTSPInputSettings On(int port, const std::string& path = "/cam") {
    TRTSPInputSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.path = path;
    return s;
  }

  // Stop() returns within a second.
  static void StopsAtOnce(TRTSPInputThread& reader) {
    const auto before = std::chrono::steady_clock::now();
    reader.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(reader.Running());
  }

  testing::TTempHome m_home;
  TRecordingSink m_sink;
};

// Both codecs over both transports, with and without Digest login, with the
// parameter sets in-band or only in the session description: every frame is
// one picture, keyframes come every N frames and decode by themselves, and
// the size is the served one (320x180, coded 320x192).
TEST_F(RTSPReaderTest, RecordsBothCodecsOverBothTransports) {
  struct TCase {
    const char* codec;
    bool udp;
    bool inband;
    const char* user;
    const char* password;
  };
  const TCase cases[] = {
      {"h264", false, true, "", ""},
      {"h265", true, true, "", ""},
      {"h264", true, false, "operator", "p@ss:w/rd %x"},
      {"h265", false, false, "operator", "p@ss:w/rd %x"},
  };
  constexpr int kGop = 5;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + (c.udp ? " udp" : " tcp") + (c.inband ? " in-band" : " described") +
                 (*c.user != 0 ? " digest" : ""));
    m_sink.Clear();
    const TCodec codec = std::string(c.codec) == "h265" ? TCodec::H265 : TCodec::H264;
    std::vector<std::string> args = {
        "--codec",           c.codec, "--gop", std::to_string(kGop), "--transport", c.udp ? "udp" : "tcp", "--inband",
        c.inband ? "1" : "0"};
    if (*c.user != 0) args.insert(args.end(), {"--user", c.user, "--password", c.password});
    TRtspCamera camera(m_home, args);
    ASSERT_GT(camera.Port(), 0) << camera.Log();
    TSystemClock clock;
    TRTSPInputSettings s = On(camera.Port());
    s.transportUdp = c.udp;
    s.userName = c.user;
    s.password = c.password;
    auto reader = MakeReader(clock, s);
    reader->Start();
    // The first keyframe and three groups after it.
    ASSERT_TRUE(testing::WaitFor(
        [&] {
          std::size_t seenKey = 0;
          for (const auto& f : m_sink.Frames()) seenKey += seenKey > 0 || f.keyframe ? 1 : 0;
          return seenKey > 3 * kGop;
        },
        30s))
        << camera.Log();
    StopsAtOnce(*reader);

    const std::vector<TRecordingSink::TEvent> events = m_sink.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().msg, kWmStreamMode);
    EXPECT_EQ(events.front().value, codec == TCodec::H264 ? VIDEO_H264 : VIDEO_H265);
    EXPECT_TRUE(m_sink.Errors().empty());
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].msg, kWmClosing);
    EXPECT_EQ(events.back().msg, kWmClosed);

    const auto frames = m_sink.Frames();
    std::size_t first = 0;
    while (first < frames.size() && !frames[first].keyframe) ++first;
    ASSERT_LT(first, frames.size());
    TBytes stream;
    std::optional<std::size_t> lastKey;
    for (std::size_t i = first; i < frames.size(); ++i) {
      const auto& f = frames[i];
      EXPECT_EQ(f.codec, codec);
      EXPECT_EQ(f.width, 320) << i;
      EXPECT_EQ(f.height, 180) << i;
      EXPECT_FALSE(f.image);
      stream.insert(stream.end(), f.bytes.begin(), f.bytes.end());
      const media::TAccessUnitInfo info = media::InspectAccessUnit(codec, f.bytes.data(), f.bytes.size());
      EXPECT_EQ(info.keyframe, f.keyframe) << i;
      if (!f.keyframe) continue;
      if (lastKey) {
        EXPECT_EQ(i - *lastKey, static_cast<std::size_t>(kGop)) << i;
      }
      lastKey = i;
      // Self-contained, and its own SPS gives the served size.
      EXPECT_TRUE(media::HasAllParameterSets(codec, info)) << i;
      media::TParameterSets own;
      own.AddAccessUnit(codec, f.bytes.data(), f.bytes.size());
      int width = 0, height = 0;
      EXPECT_TRUE(media::ParseSpsSize(codec, own.Sps().data(), own.Sps().size(), width, height));
      EXPECT_EQ(width, 320);
      EXPECT_EQ(height, 180);
    }
    // One picture per frame, all of them decodable from the first keyframe.
    const testing::TDecoded decoded = testing::Decode(m_home, codec, stream);
    EXPECT_EQ(decoded.frames, static_cast<int>(frames.size() - first));
    EXPECT_EQ(decoded.errors, "");
    for (const std::string& line : m_sink.LogLines()) {
      EXPECT_EQ(line.find("p@ss"), std::string::npos) << line;
    }
  }
}

// Sessions the camera refuses give the error that says why, and no frame;
// the password shows in no log line.
TEST_F(RTSPReaderTest, RefusedSessionsReportWhy) {
  struct TCase {
    const char* name;
    std::vector<std::string> args;
    const char* path;
    const char* password;
    bool udp;
    TCamErrorCode code;
  };
  const TCase cases[] = {
      {"wrong password",
       {"--user", "operator", "--password", "right"},
       "/cam",
       "wrong-secret",
       false,
       TCamErrorCode::Unauthorized},
      {"no such path", {}, "/nothing?channel=2", "", false, TCamErrorCode::RtspRefused},
      {"no video", {"--codec", "audio"}, "/cam", "", false, TCamErrorCode::UnsupportedCodec},
      // Never read over TCP instead.
      {"UDP asked of a TCP-only camera", {"--transport", "tcp"}, "/cam", "", true, TCamErrorCode::RtspRefused},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_sink.Clear();
    TRtspCamera camera(m_home, c.args);
    ASSERT_GT(camera.Port(), 0) << camera.Log();
    TSystemClock clock;
    TRTSPInputSettings s = On(camera.Port(), c.path);
    s.userName = "operator";
    s.password = c.password;
    s.transportUdp = c.udp;
    auto reader = MakeReader(clock, s);
    reader->Start();
    ASSERT_TRUE(testing::WaitFor([&] { return !m_sink.Errors().empty(); }, 20s)) << camera.Log();
    StopsAtOnce(*reader);
    EXPECT_EQ(m_sink.Errors().front(), ErrorNumber(c.code));
    EXPECT_EQ(m_sink.FrameCount(), 0u);
    for (const std::string& line : m_sink.LogLines()) {
      if (*c.password != 0) {
        EXPECT_EQ(line.find(c.password), std::string::npos) << line;
      }
    }
  }
}

// A stream that stops sending: once no video packet came for the image
// time-out (on the injected clock) the session ends with the time-out error
// and the reader connects again.
TEST_F(RTSPReaderTest, StalledStreamTimesOutAndReconnects) {
  TRtspCamera camera(m_home, {"--codec", "h264", "--transport", "tcp"});
  ASSERT_GT(camera.Port(), 0) << camera.Log();
  TManualClock clock;
  TRTSPInputSettings s = On(camera.Port());
  s.imageTimeOutMs = 5000;
  auto reader = MakeReader(clock, s);
  reader->Start();
  ASSERT_TRUE(testing::WaitFor([&] { return m_sink.FrameCount() >= 3; }, 30s)) << camera.Log();
  ASSERT_TRUE(camera.Stall());
  const int error = ErrorNumber(TCamErrorCode::ImageTimeout);
  // Frames still on their way may come first; each of them restarts the
  // wait, so the clock moves until the time-out shows.
  ASSERT_TRUE(testing::WaitFor(
      [&] {
        clock.Advance(1000);
        return !m_sink.Errors().empty();
      },
      20s));
  ASSERT_TRUE(testing::WaitFor([&] { return m_sink.Count(kWmStreamMode) >= 2; }, 20s));
  StopsAtOnce(*reader);
  EXPECT_EQ(m_sink.Errors().front(), error);
  // The error, the closing and the new session, in that order.
  std::vector<int> after;
  bool seen = false;
  for (const auto& e : m_sink.Events()) {
    seen = seen || (e.msg == kWmError && e.value == error);
    if (seen && e.msg != kWmNewFrame) after.push_back(e.msg);
  }
  ASSERT_GE(after.size(), 4u);
  EXPECT_EQ(std::vector<int>(after.begin(), after.begin() + 4),
            (std::vector<int>{kWmError, kWmClosing, kWmClosed, kWmStreamMode}));
}

// A server that takes the connection and never answers: the image time-out
// ends the wait too.
TEST_F(RTSPReaderTest, SilentServerTimesOut) {
  TUniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.Get(), 4), 0);
  ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&addr), &length), 0);
  TManualClock clock;
  TRTSPInputSettings s = On(ntohs(addr.sin_port));
  s.imageTimeOutMs = 5000;
  auto reader = MakeReader(clock, s);
  reader->Start();
  ASSERT_TRUE(testing::WaitFor(
      [&] {
        clock.Advance(1000);
        return !m_sink.Errors().empty();
      },
      20s));
  StopsAtOnce(*reader);
  EXPECT_EQ(m_sink.Errors().front(), ErrorNumber(TCamErrorCode::ImageTimeout));
  EXPECT_EQ(m_sink.Count(kWmStreamMode), 0);
}

// Stop returns within a second whatever the reader waits for.
TEST_F(RTSPReaderTest, StopsAtOnceInEveryState) {
  TSystemClock clock;
  {
    SCOPED_TRACE("name lookup that never answers");
    testing::TBlockingLookup lookup(10s);
    TRTSPInputSettings s = On(554);
    s.host = "camera.test";
    auto reader = MakeReader(clock, s);
    reader->SetHostLookup(THostLookup(lookup.Function()));
    reader->Start();
    ASSERT_TRUE(testing::WaitFor([&] { return lookup.Running() == 1; }));
    StopsAtOnce(*reader);
    lookup.Release(std::nullopt);
  }
  {
    SCOPED_TRACE("connect that never completes");
    testing::TStalledListener stalled;
    ASSERT_TRUE(stalled.Stalled());
    const int othersPending = stalled.PendingConnects();
    auto reader = MakeReader(clock, On(stalled.Port()));
    reader->Start();
    ASSERT_TRUE(testing::WaitFor([&] { return stalled.PendingConnects() > othersPending; }));
    StopsAtOnce(*reader);
  }
  {
    SCOPED_TRACE("server that accepts and never answers");
    TUniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.Get(), 4), 0);
    ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&addr), &length), 0);
    auto reader = MakeReader(clock, On(ntohs(addr.sin_port)));
    reader->Start();
    TUniqueFd accepted;
    ASSERT_TRUE(testing::WaitFor([&] {
      accepted = TUniqueFd(::accept4(listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!accepted.Valid()) return false;
      // The request came and stays unanswered.
      char byte = 0;
      return testing::WaitFor([&] { return ::recv(accepted.Get(), &byte, 1, MSG_PEEK) == 1; }, 5s);
    }));
    StopsAtOnce(*reader);
  }
  {
    SCOPED_TRACE("stream running, and stalled");
    TRtspCamera camera(m_home, {"--codec", "h265"});
    ASSERT_GT(camera.Port(), 0) << camera.Log();
    for (const bool stall : {false, true}) {
      m_sink.Clear();
      auto reader = MakeReader(clock, On(camera.Port()));
      reader->Start();
      ASSERT_TRUE(testing::WaitFor([&] { return m_sink.FrameCount() >= 2; }, 30s)) << camera.Log();
      if (stall) {
        ASSERT_TRUE(camera.Stall());
      }
      StopsAtOnce(*reader);
    }
  }
}

// With a decoder, every frame from the first keyframe on carries its picture
// in the size the camera asks for, read afresh per frame; a decoder that
// missed frames while decoding was off starts again at a keyframe.
TEST_F(RTSPReaderTest, PicturesAsTheCameraAsksForThem) {
  constexpr int kGop = 5;
  TRtspCamera camera(m_home, {"--codec", "h264", "--gop", std::to_string(kGop)});
  ASSERT_GT(camera.Port(), 0) << camera.Log();
  TSystemClock clock;
  auto reader = MakeReader(clock, On(camera.Port()));
  reader->SetVideoDecoder(std::make_unique<media::TAvVideoDecoder>());
  reader->SetDecodeFrames(true);
  reader->Start();
  // The frames of a phase: from a frame after the change (one may be on its
  // way while it is made) over two groups.
  auto phase = [&](const std::function<void()>& change) {
    change();
    const std::size_t from = m_sink.FrameCount() + 1;
    EXPECT_TRUE(testing::WaitFor([&] { return m_sink.FrameCount() >= from + 2 * kGop; }, 30s)) << camera.Log();
    const auto frames = m_sink.Frames();
    return std::vector<TRecordingSink::TFrame>(frames.begin() + static_cast<std::ptrdiff_t>(from), frames.end());
  };
  struct TCase {
    const char* name;
    std::function<void()> change;
    int width, height;
  };
  const TCase cases[] = {
      {"whole", [] {}, 320, 180},
      {"scaled by nearest neighbour",
       [&] {
         reader->SetTargetWidth(160);
         reader->SetTargetHeight(96);
         reader->SetScaleFrames(true);
       },
       160, 96},
      {"scaled by the decoder", [&] { reader->SetShrinkWhileScaling(true); }, 160, 96},
      {"shrunk",
       [&] {
         reader->SetScaleFrames(false);
         reader->SetDecodeShrink(4);
       },
       80, 45},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = phase(c.change);
    std::size_t first = 0;
    while (first < frames.size() && !frames[first].keyframe && !frames[first].image) ++first;
    ASSERT_LT(first, frames.size());
    for (std::size_t i = first; i < frames.size(); ++i) {
      EXPECT_TRUE(frames[i].image) << i;
      EXPECT_EQ(frames[i].imageWidth, c.width) << i;
      EXPECT_EQ(frames[i].imageHeight, c.height) << i;
    }
  }
  {
    SCOPED_TRACE("off, then on again");
    const std::size_t off = m_sink.FrameCount() + 1;
    for (const auto& f : phase([&] { reader->SetDecodeFrames(false); })) EXPECT_FALSE(f.image);
    // On again just after a keyframe, so predicted frames come first.
    ASSERT_TRUE(testing::WaitFor([&] {
      const auto frames = m_sink.Frames();
      return frames.back().keyframe;
    }));
    phase([&] { reader->SetDecodeFrames(true); });
    // The first picture after a run without any is a keyframe's.
    const auto frames = m_sink.Frames();
    std::size_t first = off;
    while (first < frames.size() && !frames[first].image) ++first;
    ASSERT_LT(first, frames.size());
    EXPECT_TRUE(frames[first].keyframe) << first;
    for (std::size_t i = first; i < frames.size(); ++i) EXPECT_TRUE(frames[i].image) << i;
  }
  StopsAtOnce(*reader);
}

// The faults real cameras show, served by the project's fake RTSP camera:
// the stream goes on through each one that a camera survives (keyframes
// still self-contained and of the clip's size, a dropped connection
// followed by a new one), and each one that ends the session says why.
TEST_F(RTSPReaderTest, CameraFaults) {
  using F = TFakeRtspFault;
  struct TCase {
    F fault;
    TCodec codec;
    bool udp;
    std::optional<TCamErrorCode> error;  // the session ends with it; else frames go on
    const char* logged;                  // a log line containing this, once
  };
  const TCase cases[] = {
      {F::InbandOnly, TCodec::H264, false, {}, ""},
      {F::SdpOnly, TCodec::H265, false, {}, ""},
      {F::SdpOnly, TCodec::H264, true, {}, ""},
      {F::EmptyPps, TCodec::H264, false, {}, ""},
      {F::NoFirstTimestamp, TCodec::H264, false, {}, ""},
      {F::TimestampJump, TCodec::H265, false, {}, "Метки времени"},
      {F::TimestampJump, TCodec::H264, true, {}, "Метки времени"},
      {F::SsrcChange, TCodec::H264, true, {}, ""},
      {F::SsrcChange, TCodec::H265, false, {}, ""},
      {F::Garbage, TCodec::H264, false, {}, ""},
      {F::ResetMidFrame, TCodec::H265, false, {}, ""},
      {F::Oversize, TCodec::H264, false, {}, ""},
      {F::Audio, TCodec::H264, false, {}, ""},
      {F::RtpExtension, TCodec::H265, true, {}, ""},
      {F::Unauthorized, TCodec::H264, false, TCamErrorCode::Unauthorized, ""},
      {F::SessionNotFound, TCodec::H264, false, TCamErrorCode::RtspRefused, ""},
      {F::Mjpeg, TCodec::H264, false, TCamErrorCode::UnsupportedCodec, ""},
      {F::TcpOnly, TCodec::H264, true, TCamErrorCode::RtspRefused, ""},
      {F::UdpOnly, TCodec::H265, false, TCamErrorCode::RtspRefused, ""},
  };
  constexpr int kGop = 5;
  constexpr int kFaultFrame = 8;
  for (const TCodec codec : {TCodec::H264, TCodec::H265}) {
    TClipRecipe recipe;
    recipe.codec = codec;
    recipe.width = 320;
    recipe.height = 240;
    recipe.frames = 30;
    recipe.keyframeInterval = kGop;
    ASSERT_TRUE(MakeClipWithFfmpeg(recipe, m_home / (std::string("fault.") + testing::RawFormat(codec))));
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(FakeRtspFaultName(c.fault)) + " " + std::string(CodecName(c.codec)) +
                 (c.udp ? " udp" : " tcp"));
    m_sink.Clear();
    TFakeRtspConfig config;
    TFakeRtspStream stream;
    stream.codec = c.codec;
    stream.clipPath = m_home / (std::string("fault.") + testing::RawFormat(c.codec));
    config.streams.push_back(stream);
    config.fault = c.fault;
    config.faultFrame = kFaultFrame;
    config.speed = 4;
    config.oversizeBytes = 3u << 20;
    TFakeRtspCamera camera(config);
    ASSERT_TRUE(camera.Start());
    TSystemClock clock;
    TRTSPInputSettings s = On(camera.Port(), "/");
    s.transportUdp = c.udp;
    // A fault libavformat cannot read through (over UDP a new SSRC comes
    // with sequence numbers its reordering takes for late ones) ends the
    // session on the time-out, and the frames go on in the next: a short
    // time-out keeps that within the wait below on a slow machine too.
    s.imageTimeOutMs = 3000;
    auto reader = MakeReader(clock, s);
    reader->Start();
    if (c.error) {
      ASSERT_TRUE(testing::WaitFor([&] { return !m_sink.Errors().empty(); }, 20s));
      StopsAtOnce(*reader);
      EXPECT_EQ(m_sink.Errors().front(), ErrorNumber(*c.error));
      EXPECT_EQ(m_sink.FrameCount(), 0u);
      continue;
    }
    // Well past the fault (and the jump back of the timestamps at twice its
    // frame).
    ASSERT_TRUE(testing::WaitFor([&] { return m_sink.FrameCount() >= 3 * kFaultFrame + 2 * kGop; }, 30s));
    StopsAtOnce(*reader);
    const auto frames = m_sink.Frames();
    int keyframes = 0;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const auto& f = frames[i];
      largest = std::max(largest, f.bytes.size());
      EXPECT_EQ(f.codec, c.codec);
      // Every frame is a picture.
      EXPECT_TRUE(media::InspectAccessUnit(c.codec, f.bytes.data(), f.bytes.size()).hasVcl) << i;
      if (!f.keyframe) continue;
      ++keyframes;
      const media::TAccessUnitInfo info = media::InspectAccessUnit(c.codec, f.bytes.data(), f.bytes.size());
      EXPECT_TRUE(media::HasAllParameterSets(c.codec, info)) << i;
      EXPECT_EQ(f.width, 320) << i;
      EXPECT_EQ(f.height, 240) << i;
    }
    EXPECT_GE(keyframes, 4);
    if (c.fault == F::Oversize) {
      EXPECT_GE(largest, std::size_t{3} << 20);
    }
    int matching = 0;
    for (const std::string& line : m_sink.LogLines()) matching += line.find(c.logged) != std::string::npos ? 1 : 0;
    if (*c.logged != 0) {
      EXPECT_EQ(matching, 1) << ::testing::PrintToString(m_sink.LogLines());
    }
  }
}

TEST(RTSPUrlTest, CredentialsArePercentEncodedAndKeptOutOfTheLogUrl) {
  TRTSPInputSettings s;
  s.host = "cam.local";
  s.port = 8554;
  s.path = "/live?channel=1&sub=0";
  s.userName = "адм in";
  s.password = "p@ss:w/rd%";
  EXPECT_EQ(TRTSPInputThread::BuildUrl(s, "10.0.0.7"),
            "rtsp://%E0%E4%EC%20in:p%40ss%3Aw%2Frd%25@10.0.0.7:8554/live?channel=1&sub=0");
  EXPECT_EQ(TRTSPInputThread::LogUrl(s), "rtsp://cam.local:8554/live?channel=1&sub=0");
  s.userName.clear();
  s.password.clear();
  s.path = "stream";
  EXPECT_EQ(TRTSPInputThread::BuildUrl(s, "10.0.0.7"), "rtsp://10.0.0.7:8554/stream");
}

}  // namespace
}  // namespace norvista
