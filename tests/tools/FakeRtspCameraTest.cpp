// The fake RTSP camera, checked from outside: real clients (ffprobe, ffmpeg)
// must see, copy and decode what it streams, and a plain RTSP client on a
// socket checks on the wire what each fault does, since the reader's tests
// rely on the faults being exactly what they claim.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Base64.h"
#include "recorder/media/AnnexB.h"
#include "tests/support/TempHome.h"
#include "tests/support/VideoClips.h"
#include "tests/support/WaitFor.h"
#include "tools/fakertsp/FakeRtspCamera.h"
#include "tools/fakertsp/FakeRtspOptions.h"
#include "tools/fakertsp/RtspClip.h"

// Passed to posix_spawnp and posix_spawn so that each child gets this process's environment, which
// lets ffmpeg and ffprobe be found on PATH.
extern char** environ;

namespace norvista {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The clip is cut into exactly this many access units; tests that read more units than this see
// the camera loop back to unit 0.
constexpr int kClipFrames = 50;
// A keyframe every 25 units, so with 50 frames units 0 and 25 are the only keyframes the clip test
// expects.
constexpr int kKeyframeInterval = 25;

// ---------------------------------------------------------------- programs

struct TRun {
  // The value also stays -1 when the spawn fails or the child ends by a signal, because the code
  // sets it only for a normal exit.
  int exitCode = -1;   // -1: it had to be killed
  std::string output;  // standard output and error together
};

// Runs a program to its end; after `timeout` it is killed by its process id.
TRun RunProgram(const std::vector<std::string>& args, const std::string& log, std::chrono::milliseconds timeout = 30s) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // A non-zero result means no child exists, so the run returns at once with exitCode -1 and empty
  // output, and waitpid is never called on the -1 pid.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  TRun run;
  if (spawned != 0) return run;
  int status = 0;
  const bool ended = testing::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  run.output = testing::ReadWholeFile(log);
  return run;
}

// Turns ffprobe's "default=nw=1" output into a map. Each line is split at its first '=' and lines
// without one are skipped. For example "codec_name=h264\nwidth=320" gives {codec_name: h264,
// width: 320}. A key that repeats keeps its last value.
std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (const std::size_t equals = line.find('='); equals != std::string::npos) {
      out[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // Moving past the newline also ends the loop on the final line, since end equals text.size()
    // there.
    start = end + 1;
  }
  return out;
}

// ---------------------------------------------------------------- a plain RTSP client

struct TRtpPacket {
  // This is the interleave channel byte from the '$' frame, not a field of RTP. Video is set up on
  // 0 and audio on 2.
  int channel = 0;
  bool marker = false;
  int payloadType = 0;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
  // These hold the extension and padding bits of the first header byte, so a test can check them
  // after the payload has been trimmed of both.
  bool extended = false;
  bool padded = false;
  std::string payload;
};

// An RTSP response split into the head (status line and headers, ending at the last CRLF) and a
// body of Content-Length bytes. A status of 0 marks a request that got no answer.
struct TResponse {
  int status = 0;
  std::string head;
  std::string body;
  // The search key begins with CRLF, so only a header line can match, never the status line. The
  // value starts name.size()+3 past the match (CRLF and colon), after any spaces. For "Session" a
  // match at 40 starts reading at 50. A missing header returns an empty string.
  std::string Header(const std::string& name) const {
    const std::size_t at = head.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    std::size_t from = at + name.size() + 3;
    while (from < head.size() && head[from] == ' ') ++from;
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

// Speaks RTSP over one TCP connection and collects the interleaved RTP
// packets that come between the responses. Bytes that are neither (the
// garbage fault) are skipped up to the next plausible packet and counted.
class TRawClient {
 public:
  // The connection goes only to the loopback address. A failed connect is only recorded in
  // m_connected, and every later send or recv on the socket simply fails.
  explicit TRawClient(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  // The socket is owned here and closed once, which is why copying is deleted.
  ~TRawClient() { ::close(m_fd); }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  bool Connected() const { return m_connected; }
  // These fields are public so tests and PlayOverTcp can read what arrived. Every interleaved
  // packet parsed by Take lands here, including packets that arrive while a Request waits for its
  // answer.
  std::vector<TRtpPacket> packets;
  std::size_t skippedBytes = 0;
  int readError = 0;  // errno of the read that ended the connection
  bool closed = false;

  // The CSeq counts up from 1 on each call. The reply is taken as the next whole response in the
  // stream, and CSeq is not matched. Packets that come before it are kept in `packets`. An empty
  // TResponse with status 0 comes back when the send is short, the peer closes, or ten seconds
  // pass.
  TResponse Request(const std::string& method, const std::string& url, const std::string& headers = {}) {
    const std::string request =
        method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_cseq) + "\r\n" + headers + "\r\n";
    if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      if (std::optional<TResponse> response = Take()) return *response;
      if (!ReadMore(deadline)) break;
    }
    return {};
  }

  // Reads until `count` video access units have ended (marker bits on
  // channel 0), the connection ends or `timeout` passes.
  void ReadUnits(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      // Parsing here moves any complete packets into `packets`. A response that shows up now is
      // dropped.
      Take();  // a stray response is not expected here
      if (Markers() >= count || !ReadMore(deadline)) return;
    }
  }

  // This counts only video marker bits on channel 0, so audio packets on channel 2 never end a
  // unit.
  std::size_t Markers() const {
    std::size_t markers = 0;
    for (const TRtpPacket& packet : packets) markers += packet.channel == 0 && packet.marker;
    return markers;
  }

 private:
  // The socket is polled in 20 ms steps until data comes, the deadline passes, or the connection
  // ends. The method returns true as soon as any bytes are appended. A recv of 0 marks an orderly
  // close with readError 0, and an error such as ECONNRESET stores its errno. After either of
  // these, every later call returns false straight away.
  bool ReadMore(Clock::time_point deadline) {
    while (Clock::now() < deadline && !closed) {
      pollfd ready{m_fd, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      char chunk[65536];
      const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
      if (got > 0) {
        m_in.append(chunk, static_cast<std::size_t>(got));
        return true;
      }
      if (got < 0 && errno == EINTR) continue;
      readError = got < 0 ? errno : 0;
      closed = true;
    }
    return false;
  }

  // Takes the packets at the front of the buffer and the response after
  // them, if one has come whole.
  std::optional<TResponse> Take() {
    // Interleaved frames and responses share one byte stream, so the buffer is consumed strictly
    // from the front. It stops at the first incomplete item and waits for more bytes instead of
    // guessing.
    while (!m_in.empty()) {
      if (m_in.front() == '$') {
        // A plausible packet: a channel we set up and an RTP version 2 header.
        if (m_in.size() < 6) return std::nullopt;
        // This is the payload type from the second RTP byte. Only 96 (video), 8 (PCMA) and 26
        // (JPEG), the types this camera announces, count as real packets.
        const int type = static_cast<std::uint8_t>(m_in[5]) & 0x7F;
        if (static_cast<std::uint8_t>(m_in[1]) > 3 || (static_cast<std::uint8_t>(m_in[4]) & 0xC0) != 0x80 ||
            (type != 96 && type != 8 && type != 26)) {
          // The buffer moves forward one byte at a time, so after garbage the parser lands on the
          // next '$' that passes these checks. Every byte dropped this way is counted.
          m_in.erase(0, 1);
          ++skippedBytes;
          continue;
        }
        // This is the 16-bit big-endian frame length that follows '$' and the channel. For bytes
        // 0x05 0xDC it is 1500, and the frame needs 1504 bytes in the buffer.
        const std::size_t length = (static_cast<std::uint8_t>(m_in[2]) << 8) | static_cast<std::uint8_t>(m_in[3]);
        if (m_in.size() < 4 + length) return std::nullopt;
        // A frame too short for the 12-byte fixed RTP header is dropped without making a packet.
        if (length >= 12) {
          const auto* p = reinterpret_cast<const std::uint8_t*>(m_in.data() + 4);
          TRtpPacket packet;
          packet.channel = static_cast<std::uint8_t>(m_in[1]);
          packet.marker = (p[1] & 0x80) != 0;
          packet.payloadType = p[1] & 0x7F;
          packet.sequence = static_cast<std::uint16_t>((p[2] << 8) | p[3]);
          packet.timestamp = (std::uint32_t{p[4]} << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
          packet.ssrc = (std::uint32_t{p[8]} << 24) | (p[9] << 16) | (p[10] << 8) | p[11];
          // Past the contributing sources and the header extension; without
          // the padding.
          std::size_t start = 12 + 4 * (p[0] & 0x0F);
          // The extension has a 4-byte head whose last two bytes give its length in 32-bit words.
          // With no CSRCs and a length of 1, the payload starts at 12 + 4 + 4 = 20.
          if ((p[0] & 0x10) && start + 4 <= length) start += 4 + 4 * ((p[start + 2] << 8) | p[start + 3]);
          std::size_t end = length;
          // The last byte of a padded packet holds the padding count. The count is capped so the
          // end never moves before the start.
          if ((p[0] & 0x20) && end > start) end -= std::min<std::size_t>(p[length - 1], end - start);
          packet.extended = (p[0] & 0x10) != 0;
          packet.padded = (p[0] & 0x20) != 0;
          // When the header fields point past the end of the frame, the payload stays empty and
          // the packet is still kept.
          if (start <= end) packet.payload = m_in.substr(4 + start, end - start);
          packets.push_back(std::move(packet));
        }
        m_in.erase(0, 4 + length);
        continue;
      }
      if (m_in.size() >= 5 && m_in.compare(0, 5, "RTSP/") == 0) {
        const std::size_t end = m_in.find("\r\n\r\n");
        if (end == std::string::npos) return std::nullopt;
        TResponse response;
        response.head = m_in.substr(0, end + 2);
        // "RTSP/1.0 " is nine characters long, so atoi reads the status code from there, for
        // example 454.
        response.status = std::atoi(m_in.c_str() + 9);
        const std::size_t length = static_cast<std::size_t>(std::atoi(response.Header("Content-Length").c_str()));
        // A missing or unreadable Content-Length gives 0, so the response ends at the blank line.
        if (m_in.size() < end + 4 + length) return std::nullopt;
        response.body = m_in.substr(end + 4, length);
        m_in.erase(0, end + 4 + length);
        return response;
      }
      // A buffer that could still grow into "RTSP/" (for example just "RTS") is kept, so a
      // response split across reads is not skipped as garbage.
      if (m_in.size() < 5 && std::string_view("RTSP/").starts_with(m_in)) return std::nullopt;
      m_in.erase(0, 1);
      ++skippedBytes;
    }
    return std::nullopt;
  }

  int m_fd = -1;
  bool m_connected = false;
  int m_cseq = 0;
  std::string m_in;
};

// The access units of the video packets: NAL units rebuilt from single,
// aggregation and fragmentation packets, a unit ended by the marker bit.
std::vector<std::vector<std::string>> AccessUnits(TCodec codec, const std::vector<TRtpPacket>& packets) {
  const bool h264 = codec == TCodec::H264;
  const std::size_t header = h264 ? 1 : 2;
  std::vector<std::vector<std::string>> units(1);
  std::string fragment;
  for (const TRtpPacket& packet : packets) {
    if (packet.channel != 0 || packet.payload.size() <= header) continue;
    const std::string& p = packet.payload;
    const int type = h264 ? (p[0] & 0x1F) : ((p[0] >> 1) & 0x3F);
    // An aggregation packet, 24 for H.264 and 48 for H.265. After the payload header it holds NAL
    // units, each with a 2-byte big-endian size before it.
    if (type == (h264 ? 24 : 48)) {
      for (std::size_t at = header; at + 2 <= p.size();) {
        const std::size_t size = (static_cast<std::uint8_t>(p[at]) << 8) | static_cast<std::uint8_t>(p[at + 1]);
        // substr clamps a size that runs past the payload, so a damaged packet gives a short NAL
        // and never a read out of range.
        units.back().push_back(p.substr(at + 2, size));
        at += 2 + size;
      }
    } else if (type == (h264 ? 28 : 49)) {
      const auto fu = static_cast<std::uint8_t>(p[header]);
      if (fu & 0x80) {
        // On the start fragment the original NAL header is rebuilt. H.264 takes F and NRI from the
        // indicator (0xE0) and the type from the low five bits. H.265 keeps F and the top layer
        // bit (0x81) of the first byte, puts the six type bits back above them, and copies the
        // second byte.
        fragment = h264 ? std::string(1, static_cast<char>((p[0] & 0xE0) | (fu & 0x1F)))
                        : std::string{static_cast<char>((p[0] & 0x81) | ((fu & 0x3F) << 1)), p[1]};
      }
      // Each fragment adds its bytes after the FU header. The NAL only enters the unit when the
      // end bit is seen, so a fragment run cut short never produces a unit entry.
      fragment.append(p, header + 1);
      if (fu & 0x40) units.back().push_back(std::move(fragment));
    } else {
      units.back().push_back(p);
    }
    if (packet.marker) units.emplace_back();
  }
  units.pop_back();  // the one begun after the last marker
  return units;
}

// This wraps the bytes in a media::TNalUnit, which only points at the string's data, so `nal` must
// outlive the call.
bool IsParameterSet(TCodec codec, const std::string& nal) {
  media::TNalUnit unit;
  unit.data = reinterpret_cast<const std::uint8_t*>(nal.data());
  unit.size = nal.size();
  return media::IsParameterSetType(codec, media::NalType(codec, unit));
}

// This is used to build the expected units for a stream where the parameter sets travel only in
// the SDP.
std::vector<std::string> WithoutParameterSets(TCodec codec, std::vector<std::string> nals) {
  std::erase_if(nals, [&](const std::string& nal) { return IsParameterSet(codec, nal); });
  return nals;
}

// ---------------------------------------------------------------- the fixture

class FakeRtspTest : public ::testing::Test {
 protected:
  // The two clips are made once for the whole suite in a temporary home. When ffmpeg is absent
  // nothing is made and s_error stays empty, so SetUp can skip. Any failure to make a clip is
  // collected and then fails every test that follows.
  static void SetUpTestSuite() {
    s_home = std::make_unique<testing::TTempHome>();
    if (!testing::VideoClipsAvailable()) return;
    for (const TCodec codec : {TCodec::H264, TCodec::H265}) {
      TClipRecipe recipe;
      recipe.codec = codec;
      recipe.frames = kClipFrames;
      recipe.keyframeInterval = kKeyframeInterval;
      if (TStatus made = MakeClipWithFfmpeg(recipe, ClipPath(codec)); !made) s_error += made.Message() + "\n";
    }
  }
  static void TearDownTestSuite() { s_home.reset(); }

  void SetUp() override {
    if (!testing::VideoClipsAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(s_error.empty()) << s_error;
  }

  // This gives one fixed file per codec inside the suite's temporary home, and every test reuses
  // it.
  static std::string ClipPath(TCodec codec) { return *s_home / (codec == TCodec::H264 ? "clip.h264" : "clip.h265"); }
  static std::string Scratch(const std::string& name) { return *s_home / name; }

  // The config holds one stream with the suite's clip. An empty `path` is passed through as given,
  // and the tests using it still reach the stream at "/live" and "/".
  static TFakeRtspConfig Config(TCodec codec, std::string path = {}) {
    TFakeRtspConfig config;
    TFakeRtspStream stream;
    stream.codec = codec;
    stream.clipPath = ClipPath(codec);
    stream.path = std::move(path);
    config.streams.push_back(stream);
    return config;
  }

  static inline std::unique_ptr<testing::TTempHome> s_home;
  static inline std::string s_error;
};

// What a plain client saw of a played session.
struct TCapture {
  std::string sdp;
  TResponse play;
  std::vector<TRtpPacket> packets;
  std::vector<std::vector<std::string>> units;
  std::size_t skippedBytes = 0;
  int readError = 0;
  // This stays 0 when the connection had already closed, because the GET_PARAMETER is then never
  // sent.
  int keepAliveStatus = 0;            // the answer to a GET_PARAMETER after reading
  std::size_t packetsAfterUnits = 0;  // packets that came between the units wanted and that answer
};

// DESCRIBE, SETUP (interleaved; the audio track too when asked), PLAY; then
// frames go through the gate one at a time, each read before the next is let
// out (so nothing waits unread in the socket when a fault resets it), until
// `units` access units are read; the rest of `allow` is let out, and once
// the camera has taken one more frame from the gate a GET_PARAMETER is sent
// when the connection still stands.
TCapture PlayOverTcp(TFakeRtspCamera& camera, std::int64_t allow, std::size_t units, bool audio = false) {
  // `allow` is the total number of frames released through the gate, and `units` is the number of
  // complete access units to read first.
  TCapture capture;
  TRawClient client(camera.Port());
  EXPECT_TRUE(client.Connected());
  const std::string url = camera.Url("/live");
  const TResponse describe = client.Request("DESCRIBE", url, "Accept: application/sdp\r\n");
  EXPECT_EQ(describe.status, 200) << describe.head;
  capture.sdp = describe.body;
  const TResponse setup =
      client.Request("SETUP", url + "/trackID=1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  EXPECT_EQ(setup.status, 200) << setup.head;
  std::string session = setup.Header("Session");
  // The Session header may carry ";timeout=N". Only the id before the ';' is echoed back.
  session = session.substr(0, session.find(';'));
  if (audio) {
    const TResponse second = client.Request(
        "SETUP", url + "/trackID=2", "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\nSession: " + session + "\r\n");
    EXPECT_EQ(second.status, 200) << second.head;
  }
  capture.play = client.Request("PLAY", url + "/", "Session: " + session + "\r\n");
  std::int64_t allowed = 0;
  while (client.Markers() < units && allowed < allow && !client.closed) {
    camera.AllowFrames(1);
    ++allowed;
    client.ReadUnits(static_cast<std::size_t>(allowed));
    // This stops once a released frame has not ended within ReadUnits' ten seconds, as happens
    // after a stall or a reset. It keeps the loop from releasing the remaining frames one by one
    // with a long wait each.
    if (client.Markers() < static_cast<std::size_t>(allowed)) break;  // the frame did not come whole
  }
  if (allowed < allow && !client.closed) {
    // The remaining frames are released together. The wait ends once GateLeft drops below that
    // count, which shows the camera has taken at least one of them, so a fault due on that frame
    // has had its chance to act before the keep-alive.
    camera.AllowFrames(allow - allowed);
    EXPECT_TRUE(testing::WaitFor([&] { return camera.GateLeft() < allow - allowed; }));
  }
  // Packets are counted before the request. Request keeps parsing packets while it waits, so the
  // difference is what the camera sent after the units that were read.
  const std::size_t before = client.packets.size();
  if (!client.closed) {
    capture.keepAliveStatus = client.Request("GET_PARAMETER", url + "/", "Session: " + session + "\r\n").status;
  }
  capture.packetsAfterUnits = client.packets.size() - before;
  capture.packets = std::move(client.packets);
  capture.skippedBytes = client.skippedBytes;
  capture.readError = client.readError;
  return capture;
}

// ---------------------------------------------------------------- the clip

TEST_F(FakeRtspTest, ClipIsCutIntoAccessUnitsWithOrWithoutDelimiters) {
  for (const TCodec codec : {TCodec::H264, TCodec::H265}) {
    SCOPED_TRACE(std::string(CodecName(codec)));
    TRtspClip clip;
    ASSERT_TRUE(LoadRtspClip(codec, ClipPath(codec), clip));
    // This also checks the looping arithmetic in other tests: one unit per frame of the recipe.
    ASSERT_EQ(clip.units.size(), static_cast<std::size_t>(kClipFrames));
    for (std::size_t i = 0; i < clip.units.size(); ++i) {
      EXPECT_EQ(clip.units[i].keyframe, i % kKeyframeInterval == 0) << i;
      // Every keyframe carries its parameter sets in-band (the coder repeats them).
      EXPECT_EQ(clip.units[i].keyframe, IsParameterSet(codec, clip.units[i].nals.at(1))) << i;
    }
    EXPECT_FALSE(clip.sps.empty());
    EXPECT_FALSE(clip.pps.empty());
    // H.265 has a VPS and H.264 has none, so the VPS is empty exactly when the codec is H.264.
    EXPECT_EQ(clip.vps.empty(), codec == TCodec::H264);

    // The same stream without its delimiters cuts at the same places.
    std::string bare;
    for (const TRtspAccessUnit& unit : clip.units) {
      // Each unit is rebuilt without its first NAL, with a 4-byte Annex B start code in front of
      // every other NAL. This gives a stream with no delimiters to cut at.
      for (std::size_t n = 1; n < unit.nals.size(); ++n) bare += std::string("\0\0\0\1", 4) + unit.nals[n];
    }
    TRtspClip cut;
    ASSERT_TRUE(ParseRtspClip(codec, bare, cut));
    ASSERT_EQ(cut.units.size(), clip.units.size());
    for (std::size_t i = 0; i < cut.units.size(); ++i) {
      EXPECT_EQ(cut.units[i].nals, std::vector<std::string>(clip.units[i].nals.begin() + 1, clip.units[i].nals.end()))
          << i;
    }
  }
  TRtspClip clip;
  // The input holds no start code, so parsing must fail instead of returning an empty clip.
  EXPECT_FALSE(ParseRtspClip(TCodec::H264, "no start code in here", clip));
  EXPECT_FALSE(LoadRtspClip(TCodec::H264, Scratch("missing.h264"), clip));
}

// ---------------------------------------------------------------- on the wire

TEST_F(FakeRtspTest, StreamsTheClipFaithfullyInEveryPacketForm) {
  struct TCase {
    TCodec codec;
    std::size_t maxPayload;
    bool aggregate;
  };
  // With 1400 bytes and aggregation on, small NALs share packets. With 300 bytes and aggregation
  // off, large NALs must go out as fragments. Every one of the three packet forms is covered
  // between them.
  const TCase cases[] = {
      {TCodec::H264, 1400, true},
      {TCodec::H264, 300, false},
      {TCodec::H265, 1400, true},
      {TCodec::H265, 300, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(CodecName(c.codec)) + " payload " + std::to_string(c.maxPayload));
    TFakeRtspConfig config = Config(c.codec);
    config.gated = true;
    config.maxPayload = c.maxPayload;
    config.aggregate = c.aggregate;
    TFakeRtspCamera camera(config);
    ASSERT_TRUE(camera.Start());
    const TRtspClip& clip = camera.Clips().front();
    // More frames than the clip has: the loop goes round once.
    const std::size_t frames = kClipFrames + 10;
    const TCapture capture = PlayOverTcp(camera, frames, frames);

    if (c.codec == TCodec::H264) {
      EXPECT_NE(capture.sdp.find("a=rtpmap:96 H264/90000"), std::string::npos) << capture.sdp;
      // H.264 carries SPS and PPS as one comma-separated pair of Base64 strings, and H.265 has a
      // separate attribute for each set.
      EXPECT_NE(capture.sdp.find("sprop-parameter-sets=" + Base64Encode(clip.sps) + "," + Base64Encode(clip.pps)),
                std::string::npos)
          << capture.sdp;
    } else {
      EXPECT_NE(capture.sdp.find("a=rtpmap:96 H265/90000"), std::string::npos) << capture.sdp;
      for (const std::string& set : {"sprop-vps=" + Base64Encode(clip.vps), "sprop-sps=" + Base64Encode(clip.sps),
                                     "sprop-pps=" + Base64Encode(clip.pps)}) {
        EXPECT_NE(capture.sdp.find(set), std::string::npos) << capture.sdp;
      }
    }
    EXPECT_NE(capture.sdp.find("a=control:trackID=1"), std::string::npos);
    ASSERT_EQ(capture.play.status, 200);
    ASSERT_GE(capture.packets.size(), frames);
    // RTP-Info in the PLAY answer must give the sequence and timestamp of the first packet
    // actually sent.
    EXPECT_NE(capture.play.Header("RTP-Info")
                  .find("seq=" + std::to_string(capture.packets[0].sequence) +
                        ";rtptime=" + std::to_string(capture.packets[0].timestamp)),
              std::string::npos)
        << capture.play.head;

    const auto units = AccessUnits(c.codec, capture.packets);
    ASSERT_EQ(units.size(), frames);
    for (std::size_t i = 0; i < frames; ++i) {
      ASSERT_EQ(units[i], clip.units[i % clip.units.size()].nals) << "unit " << i;
    }
    // One source, sequence numbers without a gap, one timestamp per unit,
    // 3600 ticks (90 kHz at 25 frames a second) from one unit to the next.
    std::size_t unit = 0;
    std::uint32_t unitStamp = capture.packets[0].timestamp;
    for (std::size_t i = 0; i < capture.packets.size(); ++i) {
      const TRtpPacket& packet = capture.packets[i];
      if (i > 0) {
        // The cast makes the check hold across the 16-bit wrap: 65535 + 1 is expected to be 0.
        EXPECT_EQ(packet.sequence, static_cast<std::uint16_t>(capture.packets[i - 1].sequence + 1)) << i;
        if (capture.packets[i - 1].marker) {
          ++unit;
          // Unsigned subtraction also makes this hold when the 32-bit timestamp wraps between
          // units.
          EXPECT_EQ(packet.timestamp - unitStamp, 3600u) << i;
          unitStamp = packet.timestamp;
        }
      }
      EXPECT_EQ(packet.timestamp, unitStamp) << i;
      EXPECT_EQ(packet.ssrc, capture.packets[0].ssrc) << i;
      EXPECT_EQ(packet.payloadType, 96);
      EXPECT_LE(packet.payload.size(), c.maxPayload);
    }
    EXPECT_EQ(capture.keepAliveStatus, 200);
  }
}

TEST_F(FakeRtspTest, EachFaultShowsOnTheWireAsNamed) {
  constexpr int kAt = 5;
  // 3 × 3600 × 90000 = 972,000,000 ticks, which is three hours at the 90 kHz video clock.
  constexpr std::uint32_t kJump = 3u * 3600 * 90000;
  // This is 3 MiB, or 3,145,728 bytes.
  constexpr std::size_t kOversize = 3 * 1024 * 1024;
  struct TCase {
    TFakeRtspFault fault;
    TCodec codec;
    std::int64_t allow;  // frames the gate lets out
    std::size_t read;    // access units read before the keep-alive
    bool audio;
    std::function<void(const TCapture&, const TRtspClip&)> check;
  };
  // The index is taken modulo the clip length, so an expected unit can be looked up past the point
  // where the clip loops.
  auto sameAsClip = [](const std::vector<std::string>& unit, const TRtspClip& clip, std::size_t index) {
    return unit == clip.units[index % clip.units.size()].nals;
  };
  // Each case is run with the fault set on frame kAt (5). In the checks, index kAt-1 is therefore
  // the fifth unit read.
  const TCase cases[] = {
      {TFakeRtspFault::InbandOnly, TCodec::H264, 3, 3, false,
       [&](const TCapture& c, const TRtspClip& clip) {
         EXPECT_EQ(c.sdp.find("sprop"), std::string::npos) << c.sdp;
         ASSERT_EQ(c.units.size(), 3u);
         EXPECT_TRUE(sameAsClip(c.units[0], clip, 0));
         EXPECT_TRUE(IsParameterSet(TCodec::H264, c.units[0].at(1)));
       }},
      {TFakeRtspFault::SdpOnly, TCodec::H265, 30, 30, false,
       [&](const TCapture& c, const TRtspClip& clip) {
         EXPECT_NE(c.sdp.find("sprop-sps=" + Base64Encode(clip.sps)), std::string::npos) << c.sdp;
         ASSERT_EQ(c.units.size(), 30u);
         for (std::size_t i = 0; i < c.units.size(); ++i) {
           EXPECT_EQ(c.units[i], WithoutParameterSets(TCodec::H265, clip.units[i].nals)) << i;
         }
       }},
      {TFakeRtspFault::EmptyPps, TCodec::H264, 1, 1, false,
       [&](const TCapture& c, const TRtspClip& clip) {
         // The ",\r\n" requires the PPS part of the pair to be empty, with the line ending right
         // after the comma.
         EXPECT_NE(c.sdp.find("sprop-parameter-sets=" + Base64Encode(clip.sps) + ",\r\n"), std::string::npos) << c.sdp;
         ASSERT_EQ(c.units.size(), 1u);
         EXPECT_TRUE(sameAsClip(c.units[0], clip, 0));  // the real PPS in-band
       }},
      {TFakeRtspFault::EmptyPps, TCodec::H265, 1, 1, false,
       [&](const TCapture& c, const TRtspClip&) {
         EXPECT_NE(c.sdp.find("sprop-pps=\r\n"), std::string::npos) << c.sdp;
       }},
      {TFakeRtspFault::NoFirstTimestamp, TCodec::H264, 3, 3, false,
       [&](const TCapture& c, const TRtspClip&) {
         ASSERT_GE(c.packets.size(), 3u);
         // Only the first packet carries timestamp 0.
         EXPECT_EQ(c.packets[0].timestamp, 0u);
         // The rest of the first unit (a keyframe of many packets) and the
         // units after it carry real timestamps.
         std::size_t second = 1;
         while (second < c.packets.size() && !c.packets[second - 1].marker) ++second;
         ASSERT_GT(second, 1u);
         ASSERT_LT(second, c.packets.size());
         EXPECT_NE(c.packets[second - 1].timestamp, 0u);
         EXPECT_EQ(c.packets[second].timestamp - c.packets[second - 1].timestamp, 3600u);
       }},
      {TFakeRtspFault::TimestampJump, TCodec::H265, 2 * kAt + 2, 2 * kAt + 2, false,
       [&](const TCapture& c, const TRtspClip&) {
         std::vector<std::uint32_t> stamps;
         for (std::size_t i = 0; i < c.packets.size(); ++i) {
           // Each unit's first packet is the first one in the capture, or the one after a marker.
           // Its timestamp stands for the unit.
           if (i == 0 || c.packets[i - 1].marker) stamps.push_back(c.packets[i].timestamp);
         }
         ASSERT_EQ(stamps.size(), static_cast<std::size_t>(2 * kAt + 2));
         for (std::size_t i = 1; i < stamps.size(); ++i) {
           std::uint32_t expected = 3600;
           // stamps[4] minus stamps[3] is the step into the fifth unit, which is 3600 + kJump. The
           // step into unit 10 (index 9) takes the jump back off, so every other step stays 3600.
           if (i == kAt - 1) expected += kJump;      // frame N: hours forward
           if (i == 2 * kAt - 1) expected -= kJump;  // frame 2N: back again
           EXPECT_EQ(stamps[i] - stamps[i - 1], expected) << i;
         }
       }},
      {TFakeRtspFault::SsrcChange, TCodec::H264, kAt + 2, kAt + 2, false,
       [&](const TCapture& c, const TRtspClip& clip) {
         ASSERT_EQ(c.units.size(), static_cast<std::size_t>(kAt + 2));
         std::size_t unit = 0;
         for (std::size_t i = 0; i < c.packets.size(); ++i) {
           if (i > 0 && c.packets[i - 1].marker) ++unit;
           // The first four units keep the starting SSRC. From the fifth unit on, every packet has
           // the SSRC of the last packet.
           const bool before = unit < kAt - 1;
           EXPECT_EQ(c.packets[i].ssrc == c.packets[0].ssrc, before) << i;
           EXPECT_EQ(c.packets[i].ssrc == c.packets.back().ssrc, !before) << i;
         }
         // The new source goes on with the clip unbroken: the seventh unit is clip unit 6.
         EXPECT_TRUE(sameAsClip(c.units.back(), clip, kAt + 1));
       }},
      {TFakeRtspFault::Garbage, TCodec::H264, kAt + 3, kAt + 3, false,
       [&](const TCapture& c, const TRtspClip& clip) {
         EXPECT_GE(c.skippedBytes, 300u);
         // Frame N is damaged; the client finds its way back to the frames after it.
         ASSERT_GE(c.units.size(), 4u);
         for (std::size_t k = 1; k <= 3; ++k) {
           // Eight frames are released. For k = 1, 2, 3 the last three units read must be clip
           // units 7, 6 and 5, whatever the garbage did to the units counted before them.
           EXPECT_TRUE(sameAsClip(c.units[c.units.size() - k], clip, kAt + 3 - k)) << k;
         }
       }},
      {TFakeRtspFault::ResetMidFrame, TCodec::H265, kAt + 5, kAt + 5, false,
       [&](const TCapture& c, const TRtspClip&) {
         EXPECT_EQ(c.readError, ECONNRESET);
         // Frame N never ends (what came of it may be lost with the reset).
         EXPECT_EQ(c.units.size(), static_cast<std::size_t>(kAt - 1));
         // After the reset the connection is closed, so the keep-alive is never sent.
         EXPECT_EQ(c.keepAliveStatus, 0);
       }},
      {TFakeRtspFault::Stall, TCodec::H264, kAt + 5, kAt, false,
       [&](const TCapture& c, const TRtspClip&) {
         EXPECT_EQ(c.units.size(), static_cast<std::size_t>(kAt));
         EXPECT_EQ(c.keepAliveStatus, 200) << "the connection stays and answers";
         // No packet arrived after the fifth unit, even while the GET_PARAMETER was waiting for
         // its answer.
         EXPECT_EQ(c.packetsAfterUnits, 0u);
       }},
      {TFakeRtspFault::SessionExpired, TCodec::H264, kAt + 5, kAt, false,
       [&](const TCapture& c, const TRtspClip&) {
         EXPECT_EQ(c.units.size(), static_cast<std::size_t>(kAt));
         EXPECT_EQ(c.keepAliveStatus, 454);
         EXPECT_EQ(c.packetsAfterUnits, 0u);
       }},
      {TFakeRtspFault::Oversize, TCodec::H265, kAt + 1, kAt + 1, false,
       [&](const TCapture& c, const TRtspClip& clip) {
         ASSERT_EQ(c.units.size(), static_cast<std::size_t>(kAt + 1));
         // The oversized unit at index 4 is a single NAL of kOversize + 2 bytes.
         ASSERT_EQ(c.units[kAt - 1].size(), 1u);
         EXPECT_EQ(c.units[kAt - 1][0].size(), kOversize + 2);
         // The huge unit comes on top: the clip goes on where it was.
         EXPECT_TRUE(sameAsClip(c.units[kAt], clip, kAt - 1));
       }},
      {TFakeRtspFault::RtpExtension, TCodec::H265, 4, 4, false,
       [&](const TCapture& c, const TRtspClip& clip) {
         ASSERT_EQ(c.units.size(), 4u);
         for (std::size_t i = 0; i < c.units.size(); ++i) EXPECT_TRUE(sameAsClip(c.units[i], clip, i)) << i;
         for (const TRtpPacket& packet : c.packets) {
           EXPECT_TRUE(packet.extended);
           // Every packet is extended, and only the packets that end a unit carry padding.
           EXPECT_EQ(packet.padded, packet.marker);
         }
       }},
      {TFakeRtspFault::Audio, TCodec::H264, 4, 4, true,
       [&](const TCapture& c, const TRtspClip&) {
         EXPECT_NE(c.sdp.find("m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:trackID=2"), std::string::npos)
             << c.sdp;
         std::size_t audio = 0;
         for (const TRtpPacket& packet : c.packets) {
           if (packet.channel != 2) continue;
           ++audio;
           EXPECT_EQ(packet.payloadType, 8);
         }
         EXPECT_GE(audio, 3u);
         EXPECT_EQ(c.units.size(), 4u);
       }},
      {TFakeRtspFault::Mjpeg, TCodec::H264, 0, 0, false,
       [&](const TCapture& c, const TRtspClip&) {
         EXPECT_NE(c.sdp.find("m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000"), std::string::npos) << c.sdp;
         EXPECT_EQ(c.sdp.find("H264"), std::string::npos);
         // The search for a second "m=" starts one character past the first, so any second media
         // line would be found.
         EXPECT_EQ(c.sdp.find("m=", c.sdp.find("m=") + 1), std::string::npos) << "one track only";
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(FakeRtspFaultName(c.fault)) + " " + std::string(CodecName(c.codec)));
    TFakeRtspConfig config = Config(c.codec);
    config.gated = true;
    config.fault = c.fault;
    config.faultFrame = kAt;
    config.oversizeBytes = kOversize;
    TFakeRtspCamera camera(config);
    ASSERT_TRUE(camera.Start());
    TCapture capture = PlayOverTcp(camera, c.allow, c.read, c.audio);
    EXPECT_EQ(capture.play.status, 200);
    capture.units = AccessUnits(c.codec, capture.packets);
    c.check(capture, camera.Clips().front());
  }
}

// Each request is sent on a single connection, and every answer on it depends on the camera's
// state at that point, so the order matters. PLAY before SETUP gives 454, multicast transport
// gives 461, an unknown track gives 404, and a PLAY after TEARDOWN gives 454 again.
TEST_F(FakeRtspTest, AnswersRequestsOutOfOrderAsACameraDoes) {
  TFakeRtspConfig config = Config(TCodec::H264, "/main?channel=1");
  TFakeRtspCamera camera(config);
  ASSERT_TRUE(camera.Start());
  TRawClient client(camera.Port());
  ASSERT_TRUE(client.Connected());
  const std::string url = camera.Url("/main?channel=1");
  EXPECT_EQ(client.Request("OPTIONS", url).status, 200);
  // Only the query differs from the configured path, so this shows the query is part of the match.
  EXPECT_EQ(client.Request("DESCRIBE", camera.Url("/main?channel=2")).status, 404);
  EXPECT_EQ(client.Request("DESCRIBE", camera.Url("/other")).status, 404);
  EXPECT_EQ(client.Request("PLAY", url, "Session: 12345\r\n").status, 454);
  EXPECT_EQ(client.Request("SETUP", url + "/trackID=1", "Transport: RTP/AVP;multicast\r\n").status, 461);
  EXPECT_EQ(client.Request("SETUP", url + "/trackID=2", "Transport: RTP/AVP/TCP;interleaved=0-1\r\n").status, 404);
  EXPECT_EQ(client.Request("RECORD", url).status, 501);
  const TResponse setup = client.Request("SETUP", url + "/trackID=1", "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
  ASSERT_EQ(setup.status, 200);
  EXPECT_EQ(client.Request("GET_PARAMETER", url, "Session: wrong\r\n").status, 454);
  EXPECT_EQ(client.Request("TEARDOWN", url, "Session: " + setup.Header("Session") + "\r\n").status, 200);
  EXPECT_EQ(client.Request("PLAY", url, "Session: " + setup.Header("Session") + "\r\n").status, 454);
  // Every request head is in the log, the query of the URL untouched.
  const auto log = camera.RequestLog();
  // Eleven requests were sent above, so every head was logged, including those that were refused.
  ASSERT_EQ(log.size(), 11u);
  EXPECT_TRUE(log[0].starts_with("OPTIONS " + url + " RTSP/1.0\r\n")) << log[0];
}

TEST_F(FakeRtspTest, StopEndsStreamingAndStalledConnections) {
  TFakeRtspConfig config = Config(TCodec::H265);
  // With speed 0 the camera is never paced, so its writes keep the sockets full. Stop then has to
  // end a sender that may be blocked, as well as a connection that never sent anything.
  config.speed = 0;  // as fast as the client takes it: the sockets stay full
  TFakeRtspCamera camera(config);
  ASSERT_TRUE(camera.Start());
  TRawClient streaming(camera.Port());
  TRawClient idle(camera.Port());
  ASSERT_TRUE(streaming.Connected() && idle.Connected());
  const std::string url = camera.Url("/");
  const TResponse setup =
      streaming.Request("SETUP", url + "trackID=1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  ASSERT_EQ(setup.status, 200);
  ASSERT_EQ(streaming.Request("PLAY", url, "Session: " + setup.Header("Session") + "\r\n").status, 200);
  ASSERT_TRUE(camera.WaitForFrames(3, 10s));
  camera.Stop();
  EXPECT_EQ(camera.OpenConnections(), 0);
  // The idle connection counts as well, even though it never sent a request.
  EXPECT_EQ(camera.ConnectionsAccepted(), 2);
  // It starts again on a port of its own choice.
  ASSERT_TRUE(camera.Start());
  TRawClient again(camera.Port());
  EXPECT_EQ(again.Request("OPTIONS", camera.Url("/")).status, 200);
}

TEST_F(FakeRtspTest, EnforcedSessionTimeOutClosesASilentClient) {
  TFakeRtspConfig config = Config(TCodec::H264);
  // This sets a one-second session time-out. Enforcement makes the camera close a client that
  // sends no keep-alive.
  config.sessionTimeout = 1;
  config.enforceSessionTimeout = true;
  TFakeRtspCamera camera(config);
  ASSERT_TRUE(camera.Start());
  TRawClient client(camera.Port());
  const std::string url = camera.Url("/");
  const TResponse setup = client.Request("SETUP", url + "trackID=1", "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
  ASSERT_EQ(setup.status, 200);
  EXPECT_NE(setup.Header("Session").find(";timeout=1"), std::string::npos) << setup.head;
  ASSERT_EQ(client.Request("PLAY", url, "Session: " + setup.Header("Session") + "\r\n").status, 200);
  // No keep-alive: the stream runs for the time-out, then the camera closes.
  client.ReadUnits(1000, 10s);
  EXPECT_TRUE(client.closed);
  EXPECT_GT(client.Markers(), 0u);
  EXPECT_LT(client.Markers(), 1000u);
}

// ---------------------------------------------------------------- real clients

TEST_F(FakeRtspTest, FfmpegSeesCopiesAndDecodesTheStream) {
  struct TCase {
    TCodec codec;
    const char* transport;
    const char* codecName;
  };
  const TCase cases[] = {
      {TCodec::H264, "tcp", "h264"},
      {TCodec::H264, "udp", "h264"},
      {TCodec::H265, "tcp", "hevc"},
      {TCodec::H265, "udp", "hevc"},
  };
  constexpr int kCopied = 30;
  for (const TCase& c : cases) {
    const std::string name = std::string(c.codecName) + "-" + c.transport;
    SCOPED_TRACE(name);
    TFakeRtspConfig config = Config(c.codec, "/stream");
    // Over TCP the camera may run ahead of real time; datagrams keep a real
    // camera's pace or the client's buffer overflows.
    config.speed = std::string(c.transport) == "tcp" ? 4 : 1;
    TFakeRtspCamera camera(config);
    ASSERT_TRUE(camera.Start());
    const std::string url = camera.Url("/stream?profile=main");

    const TRun probe = RunProgram({"ffprobe", "-v", "error", "-rtsp_transport", c.transport, "-show_entries",
                                   "stream=codec_name,width,height", "-of", "default=nw=1", url},
                                  Scratch(name + "-probe.log"));
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    const auto seen = KeyValues(probe.output);
    // A key ffprobe did not print compares as an empty string, and at() is never called on a
    // missing key.
    EXPECT_EQ(seen.count("codec_name") ? seen.at("codec_name") : "", c.codecName) << probe.output;
    EXPECT_EQ(seen.count("width") ? seen.at("width") : "", "320") << probe.output;
    EXPECT_EQ(seen.count("height") ? seen.at("height") : "", "240") << probe.output;

    const std::string copy = Scratch(name + (c.codec == TCodec::H264 ? ".h264" : ".h265"));
    const TRun copied =
        RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-rtsp_transport", c.transport, "-i", url, "-c", "copy",
                    "-frames:v", std::to_string(kCopied), "-f", c.codec == TCodec::H264 ? "h264" : "hevc", copy},
                   Scratch(name + "-copy.log"));
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
    // The copy decodes without one error, frame for frame.
    const TRun decoded = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                     "stream=codec_name,nb_read_frames", "-of", "default=nw=1", copy},
                                    Scratch(name + "-decode.log"));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.output;
    const auto frames = KeyValues(decoded.output);
    EXPECT_EQ(frames.count("nb_read_frames") ? frames.at("nb_read_frames") : "", std::to_string(kCopied))
        << decoded.output;
    // "rror" matches both "Error" and "error" in the decoder's log.
    EXPECT_EQ(decoded.output.find("rror"), std::string::npos) << decoded.output;
  }
}

TEST_F(FakeRtspTest, FfmpegMeetsAuthorisationSessionAndTransportFaults) {
  struct TCase {
    const char* name;
    TFakeRtspAuth auth;
    bool qop;
    TFakeRtspFault fault;
    const char* credentials;  // user:password@ in the URL
    const char* expected;     // in ffprobe's output; empty: success
    const char* transport = "tcp";
  };
  const TCase cases[] = {
      {"digest-right", TFakeRtspAuth::Digest, false, TFakeRtspFault::None, "admin:pa%20ss@", ""},
      {"digest-qop-right", TFakeRtspAuth::Digest, true, TFakeRtspFault::None, "admin:pa%20ss@", ""},
      {"digest-qop-wrong", TFakeRtspAuth::Digest, true, TFakeRtspFault::None, "admin:wrong@", "401"},
      {"digest-wrong", TFakeRtspAuth::Digest, false, TFakeRtspFault::None, "admin:wrong@", "401"},
      {"digest-none", TFakeRtspAuth::Digest, false, TFakeRtspFault::None, "", "401"},
      {"basic-right", TFakeRtspAuth::Basic, false, TFakeRtspFault::None, "admin:pa%20ss@", ""},
      {"unauthorized", TFakeRtspAuth::Basic, false, TFakeRtspFault::Unauthorized, "admin:pa%20ss@", "401"},
      {"session-not-found", TFakeRtspAuth::None, false, TFakeRtspFault::SessionNotFound, "", "454"},
      {"tcp-only", TFakeRtspAuth::None, false, TFakeRtspFault::TcpOnly, "", "461", "udp"},
      {"udp-only", TFakeRtspAuth::None, false, TFakeRtspFault::UdpOnly, "", "461", "tcp"},
      {"udp-only-udp", TFakeRtspAuth::None, false, TFakeRtspFault::UdpOnly, "", "", "udp"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeRtspConfig config = Config(TCodec::H264);
    config.auth = c.auth;
    config.digestQop = c.qop;
    config.user = "admin";
    config.password = "pa ss";
    config.fault = c.fault;
    TFakeRtspCamera camera(config);
    ASSERT_TRUE(camera.Start());
    const std::string url = "rtsp://" + std::string(c.credentials) + "127.0.0.1:" + std::to_string(camera.Port()) + "/";
    const TRun probe = RunProgram({"ffprobe", "-v", "error", "-rtsp_transport", c.transport, "-show_entries",
                                   "stream=codec_name", "-of", "default=nw=1", url},
                                  Scratch(std::string(c.name) + ".log"));
    if (std::string(c.expected).empty()) {
      EXPECT_EQ(probe.exitCode, 0) << probe.output;
      EXPECT_NE(probe.output.find("codec_name=h264"), std::string::npos) << probe.output;
    } else {
      EXPECT_NE(probe.exitCode, 0) << probe.output;
      EXPECT_NE(probe.output.find(c.expected), std::string::npos) << probe.output;
    }
  }
}

TEST_F(FakeRtspTest, ProgramServesItsStreamsAndPrintsItsPort) {
  const std::string log = Scratch("program.log");
  // Port 0 lets the program choose its port, which is then read from its log. "2!" asks for a
  // two-second session time-out that is enforced.
  std::vector<std::string> args = {NORVISTA_FAKERTSP_PROGRAM,
                                   "--port",
                                   "0",
                                   "--stream",
                                   "/main=" + ClipPath(TCodec::H265),
                                   "--stream",
                                   "/sub=" + ClipPath(TCodec::H264),
                                   "--session-timeout",
                                   "2!",
                                   "--duration",
                                   "60"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the program is started by its full path. Standard input
  // is left inherited here.
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The destructor runs on every exit from the test, including a failed ASSERT. It sends SIGTERM,
  // waits up to ten seconds, then sends SIGKILL and reaps the process.
  struct TEnd {
    pid_t pid;
    ~TEnd() {
      ::kill(pid, SIGTERM);
      int status = 0;
      if (!testing::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10s)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
    }
  } end{pid};

  std::string port;
  ASSERT_TRUE(testing::WaitFor([&] {
    const std::string text = testing::ReadWholeFile(log);
    const std::size_t at = text.find("listening on 127.0.0.1:");
    const std::size_t lineEnd = at == std::string::npos ? at : text.find('\n', at);
    if (lineEnd == std::string::npos) return false;
    port = text.substr(at + 23, lineEnd - at - 23);
    return true;
  })) << testing::ReadWholeFile(log);

  const std::pair<const char*, const char*> paths[] = {
      {"/main", "codec_name=hevc"}, {"/sub", "codec_name=h264"}, {"/other", "404"}};
  for (const auto& [path, expected] : paths) {
    const TRun probe = RunProgram({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                                   "stream=codec_name", "-of", "default=nw=1", "rtsp://127.0.0.1:" + port + path},
                                  Scratch("program-probe.log"));
    EXPECT_NE(probe.output.find(expected), std::string::npos) << path << ": " << probe.output;
  }
  // A client that keeps its session alive outlives the enforced time-out:
  // three seconds of stream at the real pace, keep-alives on the way.
  const TRun copied = RunProgram(
      {"ffmpeg", "-nostdin", "-v", "error", "-y", "-rtsp_transport", "tcp", "-i", "rtsp://127.0.0.1:" + port + "/sub",
       "-c", "copy", "-frames:v", "75", "-f", "h264", Scratch("kept.h264")},
      Scratch("kept.log"));
  EXPECT_EQ(copied.exitCode, 0) << copied.output;
  EXPECT_NE(testing::ReadWholeFile(log).find("GET_PARAMETER rtsp://127.0.0.1:" + port + "/sub"), std::string::npos);
}

// ---------------------------------------------------------------- options

TEST(FakeRtspOptionsTest, ReadsTheCommandLine) {
  TFakeRtspOptions options;
  std::string error;
  ASSERT_TRUE(ParseFakeRtspOptions(
      {"--port", "8554", "--stream", "/a?x=1=cam.h265", "--clip", "b.264", "--fps=30", "--speed", "0", "--fault",
       "ssrc-change=7", "--user", "u", "--password", "p", "--session-timeout", "5!"},
      options, error))
      << error;
  const TFakeRtspConfig& config = options.config;
  EXPECT_EQ(config.port, 8554);
  ASSERT_EQ(config.streams.size(), 2u);
  // The '=' inside the query stays in the path. Only the text after the last '=' is the clip.
  EXPECT_EQ(config.streams[0].path, "/a?x=1");
  EXPECT_EQ(config.streams[0].clipPath, "cam.h265");
  // The codec follows the clip's extension: ".h265" gives H.265, and a bare "--clip b.264" gives
  // H.264 with an empty path.
  EXPECT_EQ(config.streams[0].codec, TCodec::H265);
  EXPECT_EQ(config.streams[1].path, "");
  EXPECT_EQ(config.streams[1].codec, TCodec::H264);
  EXPECT_EQ(config.fps, 30);
  EXPECT_EQ(config.speed, 0);
  EXPECT_EQ(config.fault, TFakeRtspFault::SsrcChange);
  EXPECT_EQ(config.faultFrame, 7);
  // No --auth was given, yet a user and password were, and that gives Digest.
  EXPECT_EQ(config.auth, TFakeRtspAuth::Digest);
  EXPECT_EQ(config.sessionTimeout, 5);
  // The trailing '!' in "5!" turns on enforcement, and the number sets the time-out.
  EXPECT_TRUE(config.enforceSessionTimeout);

  const std::vector<std::vector<std::string>> bad = {
      {"--fault", "no-such-fault"}, {"--fault", "stall=0"},         {"--port", "70000"},
      {"--clip", "clip.mp4"},       {"--stream", "noslash=a.h264"}, {"--fps", "0"},
      {"--auth", "ntlm"},           {"--size", "321x240"},          {"--bogus"}};
  for (const auto& args : bad) {
    TFakeRtspOptions rejected;
    // Each bad list must fail by itself. A fresh options object is used each time, so nothing
    // parsed earlier can carry over.
    EXPECT_FALSE(ParseFakeRtspOptions(args, rejected, error)) << args[0];
  }
  // Each fault value from 0 through RtpExtension must survive a round trip from value to name and
  // back.
  for (int i = 0; i <= static_cast<int>(TFakeRtspFault::RtpExtension); ++i) {
    TFakeRtspFault back = TFakeRtspFault::None;
    const auto fault = static_cast<TFakeRtspFault>(i);
    EXPECT_TRUE(FakeRtspFaultFromName(FakeRtspFaultName(fault), back));
    EXPECT_EQ(back, fault);
  }
}

}  // namespace
}  // namespace norvista
