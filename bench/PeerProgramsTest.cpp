// The programs of the side-by-side measurement as scripts/bench-peers.py and
// scripts/bench-peers-rtsp.py use them: the fake cameras serve a folder's
// frames as they are, in name order, the measured recorder answers the lines
// the scripts read and writes RTSP cameras' files, and the video decoding
// floor decodes every access unit of a clip. Real processes on loopback,
// stopped by their own process ids.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Percentile.h"
#include "common/CameraFiles.h"
#include "common/IniDocument.h"
#include "common/UniqueFd.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempHome.h"
#include "tests/support/VideoClips.h"
#include "tests/support/WaitFor.h"

namespace norvista {
namespace {

using namespace std::chrono_literals;
using testing::TChildProcess;
using testing::TTempHome;
using testing::WaitFor;

// Every wait in these tests shares this bound: a log line appearing, a process exiting, and
// reading stream parts.
constexpr auto kTimeout = 20s;

// The last line of `log` that starts with `prefix`, once there is one.
std::optional<std::string> LastLine(const std::string& log, const std::string& prefix) {
  // The whole log is read again on each call, so callers can poll it inside WaitFor while the
  // child process keeps appending.
  std::istringstream in(testing::ReadWholeFile(log));
  std::optional<std::string> found;
  // rfind with position 0 only matches at the start of the line, and each match replaces the last,
  // so the latest line with the prefix wins.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) found = line;
  return found;
}

// Turns every whitespace-separated key=value token into a number; tokens without '=' such as
// "stats" are skipped. For example "stats frames=12 dropped=0" gives {frames: 12, dropped: 0}.
// atof reads only the leading number, so "size=320x240" gives 320, and a later duplicate key
// overwrites an earlier one.
std::map<std::string, double> Fields(const std::string& line) {
  std::map<std::string, double> out;
  std::istringstream in(line);
  for (std::string part; in >> part;) {
    const auto eq = part.find('=');
    if (eq != std::string::npos) out[part.substr(0, eq)] = std::atof(part.c_str() + eq + 1);
  }
  return out;
}

// Starts peer_cameras with `args`; `port` is its first camera's (0 when it
// printed none).
std::unique_ptr<TChildProcess> StartCameras(const std::vector<std::string>& args, const std::string& log, int& port) {
  std::vector<std::string> command{PEER_CAMERAS};
  command.insert(command.end(), args.begin(), args.end());
  auto cams = std::make_unique<TChildProcess>(command, log);
  EXPECT_TRUE(cams->Started());
  EXPECT_TRUE(WaitFor([&] { return LastLine(log, "ports ").has_value(); }, kTimeout));
  // Adding 6 skips "ports ", and atoi stops at the next space, so only the first camera's port is
  // read. The fallback "ports 0" yields 0 when the line never came, which callers check with
  // ASSERT_GT.
  port = std::atoi(LastLine(log, "ports ").value_or("ports 0").c_str() + 6);
  return cams;
}

// Reads `count` parts of a multipart stream and answers their bodies.
std::vector<std::string> ReadParts(int port, int count) {
  // On a failed connect the result is empty, which the caller's comparison then reports.
  TUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  testing::WriteAll(fd.Get(), "GET / HTTP/1.0\r\n\r\n");
  std::string bytes;
  std::vector<std::string> bodies;
  std::size_t at = 0;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  // Each pass first tries to cut a complete part out of the bytes already received, starting at
  // `at`, and reads more from the socket only when no whole part is there yet.
  while (static_cast<int>(bodies.size()) < count && std::chrono::steady_clock::now() < deadline) {
    const std::size_t length = bytes.find("Content-Length: ", at);
    const std::size_t body = length == std::string::npos ? length : bytes.find("\r\n\r\n", length);
    if (body != std::string::npos) {
      // 16 is the length of "Content-Length: ", so strtoul starts at the digits. The body begins 4
      // bytes after the header's blank line: with "Content-Length: 5\r\n\r\nABCDE", it is "ABCDE".
      const std::size_t size = std::strtoul(bytes.c_str() + length + 16, nullptr, 10);
      // A body counts only once all `size` bytes have arrived. Moving `at` past it makes the next
      // search find the following part's header rather than this one again.
      if (bytes.size() >= body + 4 + size) {
        bodies.push_back(bytes.substr(body + 4, size));
        at = body + 4 + size;
        continue;
      }
    }
    pollfd p{fd.Get(), POLLIN, 0};
    // The 100 ms poll keeps the deadline check running when the camera sends nothing; a timeout
    // just goes round again.
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[65536];
    const ssize_t got = ::recv(fd.Get(), chunk, sizeof chunk, 0);
    // recv returning 0 means the camera closed the connection; whatever bodies were collected so
    // far are returned.
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bodies;
}

TEST(PeerCameras, ServeTheJpegFilesOfAFolderInNameOrderLooped) {
  TTempHome home;
  const std::string a = testing::MakeJpeg(64, 48, 1), b = testing::MakeJpeg(64, 48, 2),
                    c = testing::MakeJpeg(64, 48, 3);
  // Written out of order, beside a file that is not a frame.
  home.WriteFile("frames/002.jpg", b);
  home.WriteFile("frames/003.jpg", c);
  home.WriteFile("frames/001.jpg", a);
  home.WriteFile("frames/notes.txt", "not a frame");
  int port = 0;
  // The arguments are 50 frames a second, one camera, 60 seconds. Four parts from three frames
  // show the loop back to the first, and the expected order a, b, c, a shows name order rather
  // than write order, with notes.txt left out.
  const auto cams = StartCameras({"--frames", home / "frames", "64x48", "50", "1", "60"}, home / "cams.log", port);
  ASSERT_GT(port, 0);
  EXPECT_EQ(ReadParts(port, 4), (std::vector<std::string>{a, b, c, a}));
}

TEST(PeerCameras, RefuseAFolderWithoutFrames) {
  TTempHome home;
  home.WriteFile("frames/notes.txt", "not a frame");
  TChildProcess cams({PEER_CAMERAS, "--frames", home / "frames", "64x48", "25", "1", "60"}, home / "cams.log");
  // An exit with no "ports " line means the folder was refused before any camera listened.
  ASSERT_TRUE(cams.WaitExit(kTimeout));
  EXPECT_FALSE(LastLine(home / "cams.log", "ports ").has_value());
}

TEST(PeerRecorder, ReportsTheLatenessPercentileAndTheShutdown) {
  TTempHome home;
  int port = 0;
  const auto cams = StartCameras({"64x48", "25", "1", "60"}, home / "cams.log", port);
  ASSERT_GT(port, 0);
  const std::string log = home / "recorder.log";
  // One camera port, 60 seconds, with the camera's fast motion analysis.
  TChildProcess recorder({PEER_RECORDER, "--fast-motion", "60", std::to_string(port)}, log);
  ASSERT_TRUE(recorder.Started());
  ASSERT_TRUE(WaitFor([&] { return LastLine(log, "started ").has_value(); }, kTimeout));
  // Asked again until a line shows frames delivered and recorded and timer
  // ticks.
  std::map<std::string, double> stats;
  // Each attempt sends SIGUSR1 and waits up to 200 ms for a stats line. map::operator[] gives 0
  // for a missing key, so a line lacking any of the three fields counts as not ready and the outer
  // loop asks again.
  ASSERT_TRUE(WaitFor(
      [&] {
        ::kill(recorder.Pid(), SIGUSR1);
        if (!WaitFor([&] { return LastLine(log, "stats ").has_value(); }, 200ms)) return false;
        stats = Fields(*LastLine(log, "stats "));
        return stats["frames"] > 0 && stats["recorded"] > 0 && stats["lag_samples"] > 0;
      },
      kTimeout));
  // count is used rather than [] because [] would insert the key and hide its absence.
  EXPECT_EQ(stats.count("lag_p99_ms"), 1u);
  EXPECT_LE(stats["lag_p99_ms"], stats["lag_max_ms"]);
  recorder.Terminate();
  ASSERT_TRUE(recorder.WaitExit(kTimeout));
  // The shutdown line has no leading word, so the key itself serves as the prefix.
  const auto shutdown = LastLine(log, "shutdown_ms=");
  ASSERT_TRUE(shutdown.has_value());
  EXPECT_GE(Fields(*shutdown)["shutdown_ms"], 0);
}

TEST(PeerRecorder, WritesRtspCamerasIntoTheirFiles) {
  TTempHome home;
  const std::string log = home / "recorder.log";
  // Nothing listens there: only the files are looked at.
  TChildProcess recorder(
      {PEER_RECORDER, "--rtsp", "60", "rtsp://127.0.0.1:1/cam1", "rtsp://127.0.0.1:8554/live/ch2?subtype=1"}, log);
  ASSERT_TRUE(recorder.Started());
  ASSERT_TRUE(WaitFor([&] { return LastLine(log, "started ").has_value(); }, kTimeout));
  const std::string line = *LastLine(log, "started ");
  // Everything after "home=" up to the end of the line is taken as the folder, so this relies on
  // home= being the last field of the started line.
  const std::string programFolder = line.substr(line.find("home=") + 5);
  struct TExpected {
    const char* name;
    const char* port;
    const char* path;
  };
  // Cameras are named Cam1, Cam2, … in the order their addresses were given; the second address
  // keeps its query in the path.
  for (const TExpected& cam : {TExpected{"Cam1", "1", "/cam1"}, TExpected{"Cam2", "8554", "/live/ch2?subtype=1"}}) {
    SCOPED_TRACE(cam.name);
    TIniDocument doc;
    ASSERT_TRUE(TIniDocument::Load(programFolder + "/" + kCameraFolder + "/" + cam.name + kCameraFileExt, doc));
    EXPECT_EQ(doc.Value("Connection", "Protocol").value_or(""), "RTSP");
    EXPECT_EQ(doc.Value("Connection", "RTSPTransport").value_or(""), "TCP");
    EXPECT_EQ(doc.Value("Connection", "Host").value_or(""), "127.0.0.1");
    EXPECT_EQ(doc.Value("Connection", "Port").value_or(""), cam.port);
    EXPECT_EQ(doc.Value("Connection", "Path").value_or(""), cam.path);
  }
  recorder.Terminate();
  ASSERT_TRUE(recorder.WaitExit(kTimeout));
}

TEST(PeerRecorder, RefusesAnAddressItCannotUse) {
  TTempHome home;
  // One address without a port, one with port 0, and one with a scheme other than rtsp.
  for (const char* url : {"rtsp://127.0.0.1/cam1", "rtsp://127.0.0.1:0/cam1", "http://127.0.0.1:554/cam1"}) {
    SCOPED_TRACE(url);
    TChildProcess recorder({PEER_RECORDER, "--rtsp", "60", url}, home / "recorder.log");
    ASSERT_TRUE(recorder.WaitExit(kTimeout));
    EXPECT_FALSE(LastLine(home / "recorder.log", "started ").has_value());
  }
}

TEST(VideoDecodeFloor, DecodesEveryAccessUnitOfAClipAndRefusesOneThatCannotLoop) {
  if (!testing::VideoClipsAvailable()) GTEST_SKIP() << "ffmpeg is missing";
  TTempHome home;
  const testing::TVideoClip& h264 = testing::MakeVideoClip(TCodec::H264, 320, 240, 30, 10);
  const testing::TVideoClip& h265 = testing::MakeVideoClip(TCodec::H265, 320, 240, 20, 10);
  ASSERT_EQ(h264.error, "");
  ASSERT_EQ(h265.error, "");
  struct TCase {
    const char* codec;
    const testing::TVideoClip* clip;
    const char* floor;
  };
  for (const TCase& c : {TCase{"h264", &h264, "decode"}, TCase{"h264", &h264, "bgr"}, TCase{"h265", &h265, "decode"},
                         TCase{"h265", &h265, "bgr"}}) {
    SCOPED_TRACE(std::string(c.codec) + " " + c.floor);
    const std::string log = home / (std::string(c.codec) + c.floor + ".log");
    TChildProcess floor({VIDEO_DECODE_FLOOR, c.clip->path, c.codec, c.floor, "0.05"}, log);
    ASSERT_TRUE(floor.WaitExit(kTimeout));
    const auto line = LastLine(log, "video_decode_floor ");
    ASSERT_TRUE(line.has_value()) << testing::ReadWholeFile(log);
    auto got = Fields(*line);
    // "units" must equal the number of access units the clip was made with.
    EXPECT_EQ(got["units"], static_cast<double>(c.clip->frames.size()));
    // Whole loops of the file, each access unit giving its picture.
    EXPECT_GT(got["frames"], 0);
    // A frame count that is a whole multiple of the units shows that every pass decoded every
    // unit.
    EXPECT_EQ(static_cast<long long>(got["frames"]) % static_cast<long long>(c.clip->frames.size()), 0);
    EXPECT_GT(got["cpu_ms/frame"], 0);
    EXPECT_NE(line->find("size=320x240"), std::string::npos);
  }

  // From its second access unit on the clip does not begin with a keyframe:
  // looped, it would decode a smear or nothing.
  std::string tail;
  // Starting from index 1 leaves out the first access unit.
  for (std::size_t i = 1; i < h264.frames.size(); ++i)
    tail.append(h264.frames[i].bytes.begin(), h264.frames[i].bytes.end());
  home.WriteFile("tail.h264", tail);
  // A clip read as the other codec gives no picture at all.
  for (const auto& [file, codec] : {std::pair<std::string, std::string>{home / "tail.h264", "h264"},
                                    std::pair<std::string, std::string>{h264.path, "h265"}}) {
    SCOPED_TRACE(file + " as " + codec);
    const std::string log = home / "refused.log";
    TChildProcess floor({VIDEO_DECODE_FLOOR, file, codec, "decode", "0.05"}, log);
    ASSERT_TRUE(floor.WaitExit(kTimeout));
    EXPECT_FALSE(LastLine(log, "video_decode_floor ").has_value());
  }
}

struct TPercentileCase {
  const char* name;
  std::vector<double> samples;
  double p;
  double expected;
};

// Nearest rank takes the ceil(p% × n)-th smallest sample. For 100..1, p99 is rank 99, which is 99,
// and p50 is rank 50, which is 50. With one 400 among 1000 ones, rank 990 is still 1. The twenty
// pauses 60..79 sort to ranks 981..1000, so rank 990 is 69 and p100 (rank 1000) is 79. A single
// sample has rank ceil(0.99) = 1, which gives 7.
TEST(Percentile, NearestRank) {
  std::vector<double> hundred;
  // Filled in descending order, so the result cannot come from the input already being sorted.
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  std::vector<double> calmWithOnePause(1000, 1.0);
  calmWithOnePause[500] = 400;
  std::vector<double> tailOfTwentyPauses(1000, 1.0);
  // Indexes 0, 50, …, 950 stay inside the 1000 samples.
  for (int i = 0; i < 20; ++i) tailOfTwentyPauses[static_cast<std::size_t>(i) * 50] = 60 + i;
  const TPercentileCase cases[] = {
      {"none", {}, 99, 0},
      {"one", {7}, 99, 7},
      {"1..100 backwards", hundred, 99, 99},
      {"1..100 median", hundred, 50, 50},
      {"one pause in a thousand stays out of p99", calmWithOnePause, 99, 1},
      {"twenty pauses in a thousand reach p99", tailOfTwentyPauses, 99, 69},
      {"p100 is the longest", tailOfTwentyPauses, 100, 79},
  };
  for (const TPercentileCase& c : cases) {
    // Copied because Percentile reorders the vector it is given.
    std::vector<double> samples = c.samples;
    EXPECT_EQ(Percentile(samples, c.p), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace norvista
