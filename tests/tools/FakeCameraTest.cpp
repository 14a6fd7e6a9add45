// The fake camera seen from a plain socket client: the bytes of every form it
// serves, authorisation, the request log, the faults, and a prompt stop.
#include "tools/fakecam/FakeCamera.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <turbojpeg.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Base64.h"
#include "common/UniqueFd.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/WaitFor.h"
#include "tools/fakecam/FakeCameraOptions.h"
#include "tools/fakecam/FakeFrames.h"

namespace norvista {
namespace {

using namespace std::chrono_literals;
using testing::ReadHttpHead;
using testing::WaitFor;
using testing::WriteAll;

// Bounds every read in Receive and the wait for logged requests.
constexpr auto kTimeout = 10s;

// Small frames keep each test fast; tests index Frames() up to 2, so at least three frames are
// needed.
TFakeCameraConfig SmallConfig() {
  TFakeCameraConfig config;
  config.width = 64;
  config.height = 48;
  config.frameCount = 4;
  config.fps = 0;
  return config;
}

// A failed Start is recorded as a test failure, but the camera is still returned.
std::unique_ptr<TFakeCamera> StartCamera(const TFakeCameraConfig& config) {
  auto camera = std::make_unique<TFakeCamera>(config);
  const TStatus started = camera->Start();
  EXPECT_TRUE(started.ok()) << started.Message();
  return camera;
}

TUniqueFd Connect(std::uint16_t port) {
  TUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  EXPECT_EQ(::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The request as the recorder writes it.
std::string Request(std::uint16_t port, const std::string& extra = "") {
  // extra is inserted after the Connection header, so it must start with its own CR LF.
  return "GET /video.mjpg HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\nConnection: close" + extra + "\r\n\r\n";
}

struct TReceived {
  std::string bytes;
  // Set on an orderly close and on a read error alike.
  bool closed = false;  // the camera closed the connection
  bool reset = false;   // ... by a reset
};

// Reads until the camera closes, `limit` bytes have come or the time is up.
TReceived Receive(int fd, std::size_t limit = 4 * 1024 * 1024) {
  TReceived out;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  char chunk[16384];
  // Stops at the first of: close, limit reached, or kTimeout passed.
  while (out.bytes.size() < limit && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    // 50 ms polls keep the deadline checked when nothing arrives; a poll error or interruption
    // just loops.
    if (::poll(&ready, 1, 50) <= 0) continue;
    // Never asks for more than the room left, so bytes never exceeds limit even in an endless
    // stream.
    const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, limit - out.bytes.size()), 0);
    if (got <= 0) {
      out.closed = true;
      // recv gives 0 on an orderly close; a negative result with ECONNRESET marks a reset, and
      // errno is read right after recv.
      out.reset = got < 0 && errno == ECONNRESET;
      break;
    }
    out.bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return out;
}

// One connection per call: connect, send the recorder's request, then read until close, limit or
// timeout.
TReceived Fetch(const TFakeCamera& camera, const std::string& extra = "", std::size_t limit = 4 * 1024 * 1024) {
  TUniqueFd fd = Connect(camera.Port());
  EXPECT_TRUE(WriteAll(fd.Get(), Request(camera.Port(), extra)));
  return Receive(fd.Get(), limit);
}

// Splits "head, parts" by the parts' Content-Length; every part must carry one.
struct TStream {
  std::string head;
  std::vector<std::string> partHeads;
  std::vector<std::string> bodies;
};

// Takes the first blank line as the end of the response head, then reads each part head up to its
// blank line and its body by Content-Length. An unfinished head or a part without the length ends
// the split, so partHeads and bodies always have the same size.
TStream SplitParts(const std::string& bytes) {
  TStream out;
  std::size_t pos = bytes.find("\r\n\r\n");
  if (pos == std::string::npos) return out;
  out.head = bytes.substr(0, pos + 4);
  pos += 4;
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find("\r\n\r\n", pos);
    if (end == std::string::npos) break;
    const std::string partHead = bytes.substr(pos, end + 4 - pos);
    const std::size_t length = partHead.find("Content-Length: ");
    if (length == std::string::npos) break;
    // 16 is the length of "Content-Length: "; stoul stops at the CR after the number.
    const std::size_t size = std::stoul(partHead.substr(length + 16));
    out.partHeads.push_back(partHead);
    out.bodies.push_back(bytes.substr(end + 4, size));
    // For a part head ending at offset 100 (end 96) with length 500, the next part starts at 96 +
    // 4 + 500 + 2 = 602.
    pos = end + 4 + size + 2;  // the CR LF after the body
  }
  return out;
}

// Only the start marker is checked, so a cut frame still counts as a JPEG and a text body does
// not.
bool IsJpeg(const std::string& body) { return body.size() >= 4 && body.starts_with("\xFF\xD8"); }

TEST(FakeFrames, AreDistinctJpegsOfTheSizeAskedForAndCutBeforeTheirEnd) {
  std::vector<std::string> frames;
  ASSERT_TRUE(MakeFakeFrames(160, 120, 5, 70, frames).ok());
  ASSERT_EQ(frames.size(), 5u);
  tjhandle raw = tjInitDecompress();
  // tjDestroy runs on every exit, including the returns an ASSERT makes.
  std::unique_ptr<void, int (*)(tjhandle)> decompressor(raw, tjDestroy);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string& frame = frames[i];
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    ASSERT_EQ(tjDecompressHeader3(decompressor.get(), reinterpret_cast<const unsigned char*>(frame.data()),
                                  frame.size(), &width, &height, &subsampling, &colourspace),
              0);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
    EXPECT_TRUE(frame.ends_with("\xFF\xD9"));
    if (i > 0) {
      EXPECT_NE(frame, frames[i - 1]);
    }
    // The cut must keep more than a third of the frame and leave out every end marker.
    const std::size_t cut = FakeFrameCut(frame);
    EXPECT_GT(cut, frame.size() / 3);
    EXPECT_EQ(frame.substr(0, cut).find("\xFF\xD9"), std::string::npos);
  }
  // An 8×8 request must be refused.
  EXPECT_FALSE(MakeFakeFrames(8, 8, 1, 80, frames).ok());
}

struct TMultipartCase {
  const char* name;
  std::function<void(TFakeCameraConfig&)> configure;
  std::string statusLine;
  std::string contentType;
  std::string boundaryLine;
};

class MultipartForms : public ::testing::TestWithParam<TMultipartCase> {};

TEST_P(MultipartForms, HeadAndPartsCarryTheConfiguredForm) {
  const TMultipartCase& c = GetParam();
  TFakeCameraConfig config = SmallConfig();
  c.configure(config);
  const auto camera = StartCamera(config);
  TUniqueFd fd = Connect(camera->Port());
  ASSERT_TRUE(WriteAll(fd.Get(), Request(camera->Port())));

  const std::string head = ReadHttpHead(fd.Get());
  EXPECT_TRUE(head.starts_with(c.statusLine + "\r\n")) << head;
  EXPECT_NE(head.find("\r\nContent-Type: " + c.contentType + "\r\n"), std::string::npos) << head;

  // Reads the first two parts: each head, then exactly its body and the CR LF after it.
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string& frame = camera->Frames()[i];
    const std::string partHead = ReadHttpHead(fd.Get());
    EXPECT_TRUE(partHead.starts_with(c.boundaryLine + "\r\nContent-Type: image/jpeg\r\n")) << partHead;
    const std::string length = "Content-Length: " + std::to_string(frame.size()) + "\r\n";
    // partLength false means part heads carry no Content-Length.
    EXPECT_EQ(partHead.find(length) != std::string::npos, config.partLength) << partHead;
    // A limit of frame size + 2 takes the body and its CR LF, leaving the next part head unread in
    // the socket.
    const TReceived body = Receive(fd.Get(), frame.size() + 2);
    EXPECT_EQ(body.bytes, frame + "\r\n");
  }
}

const std::string kLongBoundary(200, 'b');

INSTANTIATE_TEST_SUITE_P(
    Forms, MultipartForms,
    ::testing::Values(
        TMultipartCase{"Bare", [](TFakeCameraConfig&) {}, "HTTP/1.0 200 OK",
                       "multipart/x-mixed-replace; boundary=myboundary", "--myboundary"},
        TMultipartCase{"Quoted", [](TFakeCameraConfig& c) { c.quotedBoundary = true; }, "HTTP/1.0 200 OK",
                       "multipart/x-mixed-replace; boundary=\"myboundary\"", "--myboundary"},
        TMultipartCase{"NoDashes", [](TFakeCameraConfig& c) { c.boundaryDashes = false; }, "HTTP/1.0 200 OK",
                       "multipart/x-mixed-replace; boundary=myboundary", "myboundary"},
        TMultipartCase{"NoPartLength", [](TFakeCameraConfig& c) { c.partLength = false; }, "HTTP/1.0 200 OK",
                       "multipart/x-mixed-replace; boundary=myboundary", "--myboundary"},
        TMultipartCase{"MixedLongBoundaryHttp11",
                       [](TFakeCameraConfig& c) {
                         c.multipartType = "multipart/mixed";
                         c.boundary = kLongBoundary;
                         c.httpVersion = "1.1";
                       },
                       "HTTP/1.1 200 OK", "multipart/mixed; boundary=" + kLongBoundary, "--" + kLongBoundary},
        TMultipartCase{"NoBoundaryParameter", [](TFakeCameraConfig& c) { c.contentType = "multipart/x-mixed-replace"; },
                       "HTTP/1.0 200 OK", "multipart/x-mixed-replace", "--myboundary"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TSingleCase {
  const char* name;
  TFakeLengthForm form;
  const char* lengthPrefix;  // nullptr: no length line
};

class SingleForms : public ::testing::TestWithParam<TSingleCase> {};

// Single mode answers each request with one picture and then a close; successive requests get
// successive frames.
TEST_P(SingleForms, OnePicturePerRequestThenAClose) {
  const TSingleCase& c = GetParam();
  TFakeCameraConfig config = SmallConfig();
  config.mode = TFakeStreamMode::Single;
  config.singleLength = c.form;
  const auto camera = StartCamera(config);

  for (std::size_t i = 0; i < 2; ++i) {
    const std::string& frame = camera->Frames()[i];
    const TReceived got = Fetch(*camera);
    EXPECT_TRUE(got.closed);
    const std::size_t end = got.bytes.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    const std::string head = got.bytes.substr(0, end + 4);
    EXPECT_TRUE(head.starts_with("HTTP/1.0 200 OK\r\n")) << head;
    EXPECT_NE(head.find("\r\nContent-Type: image/jpeg\r\n"), std::string::npos) << head;
    if (c.lengthPrefix != nullptr) {
      // For NoBlank the size follows the colon with no blank between them.
      EXPECT_NE(head.find(c.lengthPrefix + std::to_string(frame.size()) + "\r\n"), std::string::npos) << head;
    } else {
      EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    }
    EXPECT_EQ(got.bytes.substr(end + 4), frame);
  }
  EXPECT_EQ(camera->FramesSent(), 2);
}

INSTANTIATE_TEST_SUITE_P(Forms, SingleForms,
                         ::testing::Values(TSingleCase{"Length", TFakeLengthForm::Header, "\r\nContent-Length: "},
                                           TSingleCase{"NoLength", TFakeLengthForm::None, nullptr},
                                           TSingleCase{"NoBlank", TFakeLengthForm::NoBlank, "\r\nContent-Length:"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FakeCamera, DemandsBasicAuthorisationWhenAUserIsSet) {
  TFakeCameraConfig config = SmallConfig();
  config.mode = TFakeStreamMode::Single;
  // With a user set, every request must carry Basic authorisation for that user and the empty
  // password.
  config.user = "admin";  // and an empty password
  const auto camera = StartCamera(config);
  // The header value the accepted cases below send is the one BasicAuthorization builds for this
  // user.
  EXPECT_EQ(TFakeCamera::BasicAuthorization("admin", ""), "Basic YWRtaW46");

  const struct {
    std::string header;
    std::string statusLine;
  } cases[] = {
      {"", "HTTP/1.0 401 Unauthorized\r\n"},
      {"\r\nAuthorization: Basic " + Base64Encode("admin:x"), "HTTP/1.0 401 Unauthorized\r\n"},
      {"\r\nAuthorization: Digest YWRtaW46", "HTTP/1.0 401 Unauthorized\r\n"},
      {"\r\nAuthorization: Basic YWRtaW46", "HTTP/1.0 200 OK\r\n"},
      {"\r\nauthorization:   basic YWRtaW46", "HTTP/1.0 200 OK\r\n"},
  };
  for (const auto& c : cases) {
    const TReceived got = Fetch(*camera, c.header);
    EXPECT_TRUE(got.bytes.starts_with(c.statusLine)) << c.header << "\n" << got.bytes.substr(0, 80);
    EXPECT_TRUE(got.closed) << c.header;
  }
  // Only the two authorised requests count as frames sent; a 401 sends none.
  EXPECT_EQ(camera->FramesSent(), 2);
}

TEST(FakeCamera, LogsEveryRequestHeadAsItCame) {
  std::vector<std::string> seen;
  std::mutex seenMutex;
  TFakeCameraConfig config = SmallConfig();
  config.mode = TFakeStreamMode::Single;
  // seen is written by the callback and read by the test, so both sides hold seenMutex.
  config.onRequest = [&](const std::string& head) {
    std::lock_guard lock(seenMutex);
    seen.push_back(head);
  };
  const auto camera = StartCamera(config);
  const std::string first = Request(camera->Port(), "\r\nAuthorization: Basic YWRtaW46");
  // LF-only line ends and a different path: the log must keep each head exactly as it came.
  const std::string second = "GET /snapshot.jpg HTTP/1.1\nHost: 127.0.0.1\n\n";
  for (const std::string& request : {first, second}) {
    TUniqueFd fd = Connect(camera->Port());
    // In two pieces, as a slow client would send it.
    ASSERT_TRUE(WriteAll(fd.Get(), request.substr(0, 10)));
    ASSERT_TRUE(WriteAll(fd.Get(), request.substr(10)));
    EXPECT_TRUE(Receive(fd.Get()).closed);
  }
  // Waits for both heads to be logged before the log is read.
  ASSERT_TRUE(camera->WaitForRequests(2, kTimeout));
  EXPECT_EQ(camera->RequestLog(), (std::vector<std::string>{first, second}));
  std::lock_guard lock(seenMutex);
  EXPECT_EQ(seen, camera->RequestLog());
}

struct TFaultCase {
  const char* name;
  std::function<void(TFakeCameraConfig&)> configure;
  std::function<void(const TReceived&, const TFakeCamera&)> check;
  // Receive's limit; EndlessHeader lowers it so the read ends without a close.
  std::size_t limit = 4 * 1024 * 1024;
};

class Faults : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(Faults, ShowAsConfigured) {
  TFakeCameraConfig config = SmallConfig();
  GetParam().configure(config);
  const auto camera = StartCamera(config);
  const TReceived got = Fetch(*camera, "", GetParam().limit);
  GetParam().check(got, *camera);
}

INSTANTIATE_TEST_SUITE_P(
    All, Faults,
    ::testing::Values(TFaultCase{"Redirect", [](TFakeCameraConfig& c) { c.faults.status = 302; },
                                 [](const TReceived& got, const TFakeCamera& camera) {
                                   EXPECT_TRUE(got.closed);
                                   EXPECT_TRUE(got.bytes.starts_with("HTTP/1.0 302 Found\r\n")) << got.bytes;
                                   // Location points at the camera's own port and root path.
                                   EXPECT_NE(got.bytes.find("\r\nLocation: http://127.0.0.1:" +
                                                            std::to_string(camera.Port()) + "/\r\n"),
                                             std::string::npos);
                                 }},
                      TFaultCase{"Html", [](TFakeCameraConfig& c) { c.faults.html = true; },
                                 [](const TReceived& got, const TFakeCamera&) {
                                   EXPECT_TRUE(got.closed);
                                   EXPECT_TRUE(got.bytes.starts_with("HTTP/1.0 200 OK\r\n"));
                                   EXPECT_NE(got.bytes.find("\r\nContent-Type: text/html\r\n"), std::string::npos);
                                 }},
                      TFaultCase{"Garbage", [](TFakeCameraConfig& c) { c.faults.garbageBytes = 300; },
                                 [](const TReceived& got, const TFakeCamera&) {
                                   EXPECT_TRUE(got.closed);
                                   // Exactly garbageBytes bytes, then a close, with no HTTP status
                                   // line.
                                   EXPECT_EQ(got.bytes.size(), 300u);
                                   EXPECT_FALSE(got.bytes.starts_with("HTTP/"));
                                 }},
                      TFaultCase{"CloseEveryThree", [](TFakeCameraConfig& c) { c.faults.closeEvery = 3; },
                                 [](const TReceived& got, const TFakeCamera& camera) {
                                   EXPECT_TRUE(got.closed);
                                   // closeEvery 3 ends the connection after three whole parts, and
                                   // FramesSent counts all three.
                                   const TStream stream = SplitParts(got.bytes);
                                   ASSERT_EQ(stream.bodies.size(), 3u);
                                   for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(stream.bodies[i], camera.Frames()[i]);
                                   EXPECT_EQ(camera.FramesSent(), 3);
                                 }},
                      TFaultCase{"BadSecondPart",
                                 [](TFakeCameraConfig& c) {
                                   // With badPartEvery 2, the second body is not a JPEG while its
                                   // head still claims image/jpeg; the third part is whole again.
                                   c.faults.badPartEvery = 2;
                                   c.faults.closeEvery = 3;
                                 },
                                 [](const TReceived& got, const TFakeCamera& camera) {
                                   const TStream stream = SplitParts(got.bytes);
                                   ASSERT_EQ(stream.bodies.size(), 3u);
                                   EXPECT_EQ(stream.bodies[0], camera.Frames()[0]);
                                   EXPECT_FALSE(IsJpeg(stream.bodies[1]));
                                   EXPECT_NE(stream.partHeads[1].find("Content-Type: image/jpeg"), std::string::npos);
                                   EXPECT_EQ(stream.bodies[2], camera.Frames()[2]);
                                 }},
                      TFaultCase{"TruncatedSecondFrame",
                                 [](TFakeCameraConfig& c) {
                                   // The second body is a starting piece of the frame with the
                                   // start marker but without the end marker.
                                   c.faults.truncateEvery = 2;
                                   c.faults.closeEvery = 3;
                                 },
                                 [](const TReceived& got, const TFakeCamera& camera) {
                                   const TStream stream = SplitParts(got.bytes);
                                   ASSERT_EQ(stream.bodies.size(), 3u);
                                   const std::string& cut = stream.bodies[1];
                                   EXPECT_TRUE(IsJpeg(cut));
                                   EXPECT_LT(cut.size(), camera.Frames()[1].size());
                                   EXPECT_TRUE(camera.Frames()[1].starts_with(cut));
                                   EXPECT_EQ(cut.find("\xFF\xD9"), std::string::npos);
                                   EXPECT_EQ(stream.bodies[2], camera.Frames()[2]);
                                 }},
                      TFaultCase{"LongHeaderLine",
                                 [](TFakeCameraConfig& c) {
                                   c.faults.longHeaderLine = 5000;
                                   c.faults.closeEvery = 1;
                                 },
                                 [](const TReceived& got, const TFakeCamera& camera) {
                                   // 19 is the length of "X-Norvista-Filler: ", so the line is
                                   // 5000 characters before its CR LF; it appears in the response
                                   // head and in the part head.
                                   const std::string line =
                                       "X-Norvista-Filler: " + std::string(5000 - 19, 'x') + "\r\n";
                                   const TStream stream = SplitParts(got.bytes);
                                   ASSERT_EQ(stream.bodies.size(), 1u);
                                   EXPECT_NE(stream.head.find("\r\n" + line), std::string::npos);
                                   EXPECT_NE(stream.partHeads[0].find("\r\n" + line), std::string::npos);
                                   EXPECT_EQ(stream.bodies[0], camera.Frames()[0]);
                                 }},
                      TFaultCase{"DripKeepsTheBytes",
                                 [](TFakeCameraConfig& c) {
                                   // Sends 200-byte pieces with pauses between them; the split
                                   // must lose or reorder no byte.
                                   c.faults.dripBytes = 200;
                                   c.faults.dripPause = std::chrono::microseconds(100);
                                   c.faults.closeEvery = 2;
                                 },
                                 [](const TReceived& got, const TFakeCamera& camera) {
                                   EXPECT_TRUE(got.closed);
                                   const TStream stream = SplitParts(got.bytes);
                                   ASSERT_EQ(stream.bodies.size(), 2u);
                                   EXPECT_EQ(stream.bodies[0], camera.Frames()[0]);
                                   EXPECT_EQ(stream.bodies[1], camera.Frames()[1]);
                                 }},
                      TFaultCase{"EndlessHeader", [](TFakeCameraConfig& c) { c.faults.endlessHeader = true; },
                                 [](const TReceived& got, const TFakeCamera&) {
                                   // With the 2000-byte limit the read ends on the limit: no
                                   // close, no blank line, and the twentieth filler header already
                                   // sent.
                                   EXPECT_FALSE(got.closed);
                                   EXPECT_TRUE(got.bytes.starts_with("HTTP/1.0 200 OK\r\n"));
                                   EXPECT_NE(got.bytes.find("\r\nX-Norvista-Filler-20: the header goes on\r\n"),
                                             std::string::npos);
                                   EXPECT_EQ(got.bytes.find("\r\n\r\n"), std::string::npos);
                                 },
                                 2000}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames that never arrive whole: a text/html part, and a frame broken off
// half way by a close or a reset.
INSTANTIATE_TEST_SUITE_P(
    Broken, Faults,
    ::testing::Values(TFaultCase{"HtmlSecondPart",
                                 [](TFakeCameraConfig& c) {
                                   // The second part is sent as text/html with an html body; the
                                   // parts around it stay whole JPEGs.
                                   c.faults.htmlPartEvery = 2;
                                   c.faults.closeEvery = 3;
                                 },
                                 [](const TReceived& got, const TFakeCamera& camera) {
                                   const TStream stream = SplitParts(got.bytes);
                                   ASSERT_EQ(stream.bodies.size(), 3u);
                                   EXPECT_EQ(stream.bodies[0], camera.Frames()[0]);
                                   EXPECT_NE(stream.partHeads[1].find("Content-Type: text/html\r\n"),
                                             std::string::npos);
                                   EXPECT_TRUE(stream.bodies[1].starts_with("<html>"));
                                   EXPECT_EQ(stream.bodies[2], camera.Frames()[2]);
                                 }},
                      TFaultCase{"SecondFrameCutThenClosed", [](TFakeCameraConfig& c) { c.faults.cutCloseAt = 2; },
                                 [](const TReceived& got, const TFakeCamera& camera) {
                                   // The second part's head gives the whole length, but only half
                                   // the body is sent before an orderly close; FramesSent counts
                                   // the first frame only.
                                   EXPECT_TRUE(got.closed);
                                   EXPECT_FALSE(got.reset);
                                   const std::string& whole = camera.Frames()[1];
                                   EXPECT_NE(got.bytes.find("Content-Length: " + std::to_string(whole.size())),
                                             std::string::npos);
                                   EXPECT_TRUE(got.bytes.ends_with("\r\n\r\n" + whole.substr(0, whole.size() / 2)));
                                   EXPECT_EQ(camera.FramesSent(), 1);
                                 }},
                      TFaultCase{"SecondFrameCutThenReset", [](TFakeCameraConfig& c) { c.faults.resetAt = 2; },
                                 [](const TReceived& got, const TFakeCamera& camera) {
                                   // The same break ends in a reset instead, which Receive reports
                                   // through errno ECONNRESET.
                                   EXPECT_TRUE(got.reset);
                                   EXPECT_EQ(camera.FramesSent(), 1);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Each parameter sets the camera up to keep a streaming connection busy when Stop is called.
class StopWithClients : public ::testing::TestWithParam<std::function<void(TFakeCameraConfig&)>> {};

TEST_P(StopWithClients, ReturnsPromptlyAndClosesThem) {
  TFakeCameraConfig config = SmallConfig();
  GetParam()(config);
  const auto camera = StartCamera(config);
  TUniqueFd streaming = Connect(camera->Port());
  ASSERT_TRUE(WriteAll(streaming.Get(), Request(camera->Port())));
  ASSERT_FALSE(ReadHttpHead(streaming.Get()).empty());
  // Two heads, the response's and the first part's, show the stream is under way before the stop.
  ASSERT_FALSE(ReadHttpHead(streaming.Get()).empty());  // the first part's head
  TUniqueFd silent = Connect(camera->Port());           // never sends a request
  // Both connections, the streaming one and the silent one, must be counted before Stop.
  ASSERT_TRUE(WaitFor([&] { return camera->OpenConnections() == 2; }));

  const auto before = std::chrono::steady_clock::now();
  camera->Stop();
  // Stop must return within two seconds even with a stalled writer and an idle reader.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(camera->OpenConnections(), 0);
  EXPECT_TRUE(Receive(streaming.Get()).closed);
  EXPECT_TRUE(Receive(silent.Get()).closed);
}

INSTANTIATE_TEST_SUITE_P(Waits, StopWithClients,
                         ::testing::Values([](TFakeCameraConfig& c) { c.faults.stallAfter = 1; },
                                           [](TFakeCameraConfig& c) { c.fps = 0.2; }),
                         [](const auto& info) {
                           return info.index == 0 ? std::string("Stalled") : std::string("Slow");
                         });

TEST(FakeCamera, EndsAConnectionTheClientLeft) {
  TFakeCameraConfig config = SmallConfig();
  // An endless header keeps the camera writing until the client goes away.
  config.faults.endlessHeader = true;
  const auto camera = StartCamera(config);
  {
    TUniqueFd fd = Connect(camera->Port());
    ASSERT_TRUE(WriteAll(fd.Get(), Request(camera->Port())));
    // The block closes the socket after 100 bytes; the camera must notice and drop its connection.
    ASSERT_FALSE(Receive(fd.Get(), 100).bytes.empty());
  }
  EXPECT_TRUE(WaitFor([&] { return camera->OpenConnections() == 0; }));
}

TEST(FakeCameraOptions, ReadTheCommandLine) {
  TFakeCameraOptions options;
  std::string error;
  ASSERT_TRUE(ParseFakeCameraOptions({"--port",
                                      "8081",
                                      "--mode",
                                      "single",
                                      "--size",
                                      "640x480",
                                      "--fps=12.5",
                                      "--no-part-length",
                                      "--quoted-boundary",
                                      "--boundary",
                                      "frame",
                                      "--single-length",
                                      "no-blank",
                                      "--user",
                                      "admin",
                                      "--password",
                                      "",
                                      "--fault",
                                      "stall=3",
                                      "--fault",
                                      "close-every",
                                      "--fault",
                                      "status=302",
                                      "--fault",
                                      "html-part=4",
                                      "--fault",
                                      "cut-close",
                                      "--fault",
                                      "reset=7",
                                      "--duration",
                                      "2"},
                                     options, error))
      << error;
  const TFakeCameraConfig& c = options.config;
  EXPECT_EQ(c.port, 8081);
  EXPECT_EQ(c.mode, TFakeStreamMode::Single);
  EXPECT_EQ(c.width, 640);
  EXPECT_EQ(c.height, 480);
  EXPECT_DOUBLE_EQ(c.fps, 12.5);
  EXPECT_FALSE(c.partLength);
  EXPECT_TRUE(c.quotedBoundary);
  EXPECT_EQ(c.boundary, "frame");
  EXPECT_EQ(c.singleLength, TFakeLengthForm::NoBlank);
  EXPECT_EQ(c.user, "admin");
  EXPECT_EQ(c.password, "");
  EXPECT_EQ(c.faults.stallAfter, 3);
  // Faults given without a value take defaults: close-every gives 1 and cut-close gives 5.
  EXPECT_EQ(c.faults.closeEvery, 1);
  EXPECT_EQ(c.faults.status, 302);
  EXPECT_EQ(c.faults.htmlPartEvery, 4);
  EXPECT_EQ(c.faults.cutCloseAt, 5);
  EXPECT_EQ(c.faults.resetAt, 7);
  EXPECT_DOUBLE_EQ(options.durationSeconds, 2.0);

  // Each list must fail with a message: a missing height, a port over 65535, an unknown fault, a
  // status without a value, --mode without an argument, an unknown option and a value on a flag.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--size", "64x"},
                                              {"--port", "70000"},
                                              {"--fault", "sneeze"},
                                              {"--fault", "status"},
                                              {"--mode"},
                                              {"--bogus"},
                                              {"--quoted-boundary=1"}}) {
    TFakeCameraOptions ignored;
    EXPECT_FALSE(ParseFakeCameraOptions(bad, ignored, error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace norvista
