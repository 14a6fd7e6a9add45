// Cutting camera responses into frames, from scripted byte chunks.
#include "recorder/stream/StreamParser.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/stream/ScriptedStream.h"

namespace norvista {
namespace {

using testing::TPosted;
using testing::TScriptedStream;

// Something that passes for a JPEG here: start marker, filler, end marker.
std::string FakeJpeg(size_t size, char fill = 'j') {
  std::string j = "\xFF\xD8" + std::string(size - 4, fill) + "\xFF\xD9";
  return j;
}

const std::string kMultipartHead =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n";

std::string Part(const std::string& body, bool withLength = true, const std::string& boundaryLine = "--myboundary") {
  std::string p = boundaryLine + "\r\nContent-Type: image/jpeg\r\n";
  if (withLength) p += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return p + "\r\n" + body + "\r\n";
}

// Cuts a byte stream into chunks of `size` bytes.
std::vector<std::string> Chunks(const std::string& stream, size_t size) {
  std::vector<std::string> chunks;
  for (size_t i = 0; i < stream.size(); i += size) chunks.push_back(stream.substr(i, size));
  return chunks;
}

TEST(StreamParser, MultipartVariantsGiveTheSameFrames) {
  const std::string a = FakeJpeg(5000, 'a');
  const std::string b = FakeJpeg(4000, 'b');
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> frames;
  } cases[] = {
      {"part lengths", kMultipartHead + Part(a) + Part(b), {a, b}},
      {"quoted boundary",
       "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=\"myboundary\"\r\n\r\n" + Part(a) +
           Part(b),
       {a, b}},
      {"boundary line without dashes",
       kMultipartHead + Part(a, true, "myboundary") + Part(b, true, "MYBOUNDARY"),
       {a, b}},
      // Without lengths a frame runs to the next bare boundary: it carries the
      // CR LF and the two dashes before it.
      {"no part lengths",
       kMultipartHead + Part(a, false) + Part(b, false) + "--myboundary\r\n",
       {a + "\r\n--", b + "\r\n--"}},
      {"no boundary parameter, part lengths",
       "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n" + Part(a) + Part(b),
       {a, b}},
      {"multipart/mixed, LF only",
       "HTTP/1.0 200 OK\nContent-type: multipart/mixed;boundary=myboundary\n\n--myboundary\nContent-type: "
       "image/jpeg\nContent-length: 5000\n\n" +
           a,
       {a}},
  };
  for (const auto& c : cases) {
    for (size_t size : {c.stream.size(), size_t{1000}, size_t{64}, size_t{16}}) {
      TScriptedStream s(Chunks(c.stream, size));
      EXPECT_EQ(s.Frames(), c.frames) << c.name << ", chunks of " << size;
      ASSERT_FALSE(s.Posted().empty());
      EXPECT_EQ(s.Posted().front(), (TPosted{kWmStreamMode, MULTI_JPEG})) << c.name;
    }
  }
}

TEST(StreamParser, SinglePictures) {
  const std::string j = FakeJpeg(3000);
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> frames;
  } cases[] = {
      {"with length", "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 3000\r\n\r\n" + j, {j}},
      // No blank after the colon: no length, so the body runs to the close
      // (with the trailing line break the camera sent).
      {"length without blank",
       "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length:3000\r\n\r\n" + j + "\r\n",
       {j + "\r\n"}},
      {"no length", "HTTP/1.1 200 OK\r\nContent-type: IMAGE/PJPEG\r\n\r\n" + j, {j}},
  };
  for (const auto& c : cases) {
    TScriptedStream s(Chunks(c.stream, 700));
    EXPECT_EQ(s.Frames(), c.frames) << c.name;
    // Stream mode single, then the wait error of the receive on the closed
    // connection that ends the cycle.
    EXPECT_EQ(s.Posted().front(), (TPosted{kWmStreamMode, SINGLE_JPEG})) << c.name;
    EXPECT_EQ(s.Posted().back(), (TPosted{kWmError, ErrorNumber(TCamErrorCode::Select)})) << c.name;
  }
}

TEST(StreamParser, BadResponsesPostTheirCodeAndEnd) {
  struct Case {
    const char* name;
    std::string stream;
    std::optional<TCamErrorCode> code;  // none: ends without a notification
  } cases[] = {
      {"401", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n", TCamErrorCode::Unauthorized},
      {"302", "HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n", TCamErrorCode::HttpResponse},
      {"no status line", "Content-Type: image/jpeg\r\n\r\n" + FakeJpeg(100), TCamErrorCode::HttpResponse},
      {"text/html", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>", TCamErrorCode::ContentType},
      {"no content type", "HTTP/1.0 200 OK\r\n\r\n" + FakeJpeg(100), TCamErrorCode::ContentType},
      {"type with blank before ;", "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg ; q=1\r\n\r\n" + FakeJpeg(100),
       TCamErrorCode::ContentType},
      {"part not a JPEG type",
       kMultipartHead + "--myboundary\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nabcd",
       TCamErrorCode::ContentType},
      {"body not a JPEG", "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 4\r\n\r\nGIF8",
       TCamErrorCode::JpegHeader},
      {"part body not a JPEG", kMultipartHead + Part("<html></html>"), TCamErrorCode::JpegHeader},
      {"garbage", std::string(5000, '\x07'), std::nullopt},
  };
  for (const auto& c : cases) {
    TScriptedStream s(Chunks(c.stream, 400));
    EXPECT_TRUE(s.Frames().empty()) << c.name;
    std::vector<TPosted> errors;
    for (const auto& p : s.Posted())
      if (p.msg == kWmError) errors.push_back(p);
    if (!c.code) {
      EXPECT_TRUE(errors.empty() || errors.back().value == ErrorNumber(TCamErrorCode::Select)) << c.name;
    } else {
      ASSERT_FALSE(errors.empty()) << c.name;
      EXPECT_EQ(errors.front().value, ErrorNumber(*c.code)) << c.name;
    }
  }
}

TEST(StreamParser, HeadersThatNeverEndAreBounded) {
  // A response header dripping in one line per receive gives up after 11
  // receives, without a notification.
  std::vector<std::string> chunks = {"HTTP/1.0 200 OK\r\n"};
  for (int i = 0; i < 100; ++i) chunks.push_back("X-Filler-" + std::to_string(i) + ": y\r\n");
  TScriptedStream s(chunks);
  EXPECT_TRUE(s.Frames().empty());
  EXPECT_EQ(s.Posted().size(), 0u);

  // Multipart without a boundary parameter and without part lengths never
  // finds a frame: the stream ends when the buffered bytes reach the cap.
  std::vector<std::string> noBoundary = {"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n"};
  for (int i = 0; i < 100; ++i) noBoundary.push_back(Part(FakeJpeg(40'000), false));
  TScriptedStream t(noBoundary);
  EXPECT_TRUE(t.Frames().empty());
  EXPECT_GE(t.Buffer().Count(), TScriptedStream::kMaxBuffered - 50'000);
}

TEST(StreamParser, MarkerScannerFindsThePicturesOfAnyStream) {
  const std::string a = FakeJpeg(5000, 'a');
  const std::string b = FakeJpeg(3000, 'b');
  const std::string multipart = kMultipartHead + Part(a) + Part(b, false) + "--myboundary\r\n";
  for (size_t size : {multipart.size(), size_t{1000}, size_t{7}, size_t{1}}) {
    TScriptedStream s(Chunks(multipart, size));
    EXPECT_EQ(s.Frames(true), (std::vector<std::string>{a, b})) << "chunks of " << size;
    for (const auto& p : s.Posted()) EXPECT_NE(p.msg, kWmStreamMode);
  }
  // A start marker split across two reads is kept.
  TScriptedStream split({"junk\xFF", "\xD8" + a.substr(2)});
  EXPECT_EQ(split.Frames(true), std::vector<std::string>{a});
}

}  // namespace
}  // namespace norvista
