/*
 * Tests a camera command sender: how it splits command URLs and reads ports, the exact request
 * head it sends to a fake camera, which commands it refuses or drops, its connect timeout, the
 * order in which a full queue drops commands, and how fast it can be destroyed. Each test builds a
 * TCamCommand over a clock, and sometimes a host lookup, queues URLs with AddCommand, and then
 * checks the fake camera's request log or the sender's Queued() list. Tests that need the sender
 * to stall point it at a listener whose connects never complete. They use a counting manual clock,
 * so time moves only when the test advances it, and the read count shows where the sender is.
 */
#include "recorder/control/CamCommand.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/UniqueFd.h"
#include "tests/support/NameLookups.h"
#include "tests/support/StalledListener.h"
#include "tests/support/WaitFor.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista {
namespace {

using namespace std::chrono_literals;
using testing::TStalledListener;
using testing::WaitFor;

// A manual clock that counts how often it is read, so a test can tell that
// the sender is waiting on a connect (only the connect reads the clock) and
// that it has looked at the time again after the test moved it.
class TCountingClock final : public TClock {
 public:
  TDateTime Now() const override { return m_clock.Now(); }
  std::int64_t TickMs() const override {
    // The counter is mutable and atomic because TickMs is const and runs on the sender's thread
    // while the test polls Reads. Now, SleepMs and WaitMs do not count.
    ++m_reads;
    return m_clock.TickMs();
  }
  void SleepMs(std::int64_t ms) const override { m_clock.SleepMs(ms); }
  bool WaitMs(std::int64_t ms, std::stop_token stop) const override { return m_clock.WaitMs(ms, stop); }
  void Advance(std::int64_t ms) { m_clock.Advance(ms); }
  int Reads() const { return m_reads.load(); }

 private:
  TManualClock m_clock;
  mutable std::atomic<int> m_reads{0};
};

// With no CRLF, find returns npos and substr keeps the whole head.
std::string RequestLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

class CamCommandTest : public ::testing::Test {
 protected:
  // Each fixture test gets its own freshly started fake camera. A failed Start stops the test
  // before any sender is built.
  void SetUp() override {
    TFakeCameraConfig config;
    config.mode = TFakeStreamMode::Single;
    m_camera = std::make_unique<TFakeCamera>(config);
    ASSERT_TRUE(m_camera->Start().ok());
  }

  std::string Port() const { return std::to_string(m_camera->Port()); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + Port() + path; }

  std::unique_ptr<TFakeCamera> m_camera;
};

TEST(CamCommandUrlTest, SplitsEveryForm) {
  struct TCase {
    std::string url;
    std::string user, password, host, portText, path, query;
  };
  // Scheme letters may be in any case. The default port follows the scheme, and 80 is used without
  // one. The query starts at the first '?', so later ones stay in it. The password runs from the
  // first ':' after the user, brackets are stripped from IPv6 hosts, and an empty host becomes
  // localhost.
  const TCase cases[] = {
      {"http://admin:@192.168.0.20:80/", "admin", "", "192.168.0.20", "80", "/", ""},
      {"HTTPS://cam/ptz.cgi?a=1?b", "", "", "cam", "443", "/ptz.cgi", "a=1?b"},
      {"Ftp://u@cam", "u", "", "cam", "21", "/", ""},
      {"cam:8080/a/b", "", "", "cam", "8080", "/a/b", ""},
      {"http://op:pa:ss@cam/x", "op", "pa:ss", "cam", "80", "/x", ""},
      {"http://[fe80::1]:8080/x", "", "", "fe80::1", "8080", "/x", ""},
      {"http://[fe80::1]/x", "", "", "fe80::1", "80", "/x", ""},
      // A "/" in the password comes before the "@": no user information.
      {"http://u:p/w@cam/x", "", "", "u", "p", "/w@cam/x", ""},
      // A command without its leading "/" runs into the port.
      {"http://cam:80cgi-bin/x", "", "", "cam", "80cgi-bin", "/x", ""},
      {"http:///x", "", "", "localhost", "80", "/x", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<TCommandUrl> parts = TCamCommand::ParseUrl(c.url);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->userName, c.user);
    EXPECT_EQ(parts->password, c.password);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->portText, c.portText);
    EXPECT_EQ(parts->pathWithoutQuery, c.path);
    EXPECT_EQ(parts->query, c.query);
  }
  // An unclosed bracket makes the whole URL unreadable, not just its host.
  EXPECT_FALSE(TCamCommand::ParseUrl("http://[fe80::1:8080/x").has_value());
}

TEST(CamCommandUrlTest, TakesOnlyPlainDecimalPorts) {
  const std::pair<std::string, std::optional<std::uint16_t>> cases[] = {
      {"80", 80},
      {"0080", 80},
      {"65535", 65535},
      {"0", std::nullopt},
      {"65536", std::nullopt},
      {"70000", std::nullopt},
      {"", std::nullopt},
      {"+80", std::nullopt},
      {" 80", std::nullopt},
      {"80cgi-bin", std::nullopt},
      {"0x50", std::nullopt},
  };
  // Only decimal digits from 1 to 65535 are accepted, and leading zeros are allowed. Signs,
  // spaces, hex and trailing text are refused, and so is 0.
  for (const auto& [text, port] : cases) EXPECT_EQ(TCamCommand::ParsePort(text), port) << text;
}

TEST_F(CamCommandTest, SendsEachCommandInOrderOnItsOwnConnectionByteForByte) {
  struct TCase {
    std::string url;
    std::string requestLine, host, authorization;
  };
  const std::string p = Port();
  // Every request line gets a '?' after the path even with an empty query, for example "/" sends
  // "GET /? HTTP/1.1". A URL with no user information still sends an Authorization header.
  const TCase cases[] = {
      {"http://admin:@127.0.0.1:" + p + "/", "GET /? HTTP/1.1", "127.0.0.1:" + p, "YWRtaW46"},
      {"http://op:pa:ss@127.0.0.1:" + p + "/ptz.cgi?move=left&speed=3", "GET /ptz.cgi?move=left&speed=3 HTTP/1.1",
       "127.0.0.1:" + p, "b3A6cGE6c3M="},
      {"127.0.0.1:" + p + "/stop", "GET /stop? HTTP/1.1", "127.0.0.1:" + p, "Og=="},
      // The user name goes in the camera's code page before encoding.
      {"http://\xD0\x9E\xD0\xBF:x@:" + p + "/empty-host", "GET /empty-host? HTTP/1.1", "localhost:" + p, "zu86eA=="},
  };
  TSystemClock clock;
  TCamCommand sender(clock);
  for (const TCase& c : cases) ASSERT_TRUE(sender.AddCommand(c.url));
  ASSERT_TRUE(m_camera->WaitForRequests(std::size(cases), 20s));

  const std::vector<std::string> log = m_camera->RequestLog();
  ASSERT_EQ(log.size(), std::size(cases));
  // Although the head says Keep-Alive, each command opens its own connection: four cases, four
  // accepted connections.
  EXPECT_EQ(m_camera->ConnectionsAccepted(), static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    // The whole head is compared byte for byte, including the header order and the closing blank
    // line.
    EXPECT_EQ(log[i], c.requestLine +
                          "\r\n"
                          "Accept: */*\r\n"
                          "Pragma: no-cache\r\n"
                          "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Win32)\r\n"
                          "Host: " +
                          c.host +
                          "\r\n"
                          "Authorization: Basic " +
                          c.authorization +
                          "\r\n"
                          "Connection: Keep-Alive\r\n"
                          "\r\n");
  }
}

TEST_F(CamCommandTest, AHostNameIsLookedUpThroughItsLookup) {
  testing::TBlockingLookup lookup;
  // The lookup's answer is given in advance, in network byte order, so the name resolves at once
  // to the loopback address.
  lookup.Release(htonl(INADDR_LOOPBACK));
  TSystemClock clock;
  TCamCommand sender(clock, THostLookup(lookup.Function()));
  ASSERT_TRUE(sender.AddCommand("http://camera.test:" + Port() + "/named"));
  ASSERT_TRUE(m_camera->WaitForRequests(1, 20s));
  EXPECT_EQ(RequestLine(m_camera->RequestLog().at(0)), "GET /named? HTTP/1.1");
  // The lookup was asked once, for the bare host name without the port.
  EXPECT_EQ(lookup.Asked(), std::vector<std::string>{"camera.test"});
}

TEST_F(CamCommandTest, BadCommandsNeverReachTheCameraAndTheNextOneGoes) {
  const std::uint16_t port = m_camera->Port();
  const std::string host = "http://127.0.0.1:";
  // Each would reach the camera if read leniently.
  const std::string dropped[] = {
      host + std::to_string(port + 65536) + "/wrapped-port",
      host + std::to_string(port) + "cgi-bin/no-slash",
      host + "+" + std::to_string(port) + "/signed-port",
      host + "/empty-port",
  };
  // A control byte would split the request line or add a header.
  const std::string refused[] = {
      Url("/a\r\nX-Injected: 1"),
      Url("/a\nX-Injected: 1"),
      Url("/a\rb"),
      Url("/a\tb"),
      Url("/a\x7f"),
      Url(std::string("/a\0b", 4)),
      "http://us\r\ner:pw@127.0.0.1:" + std::to_string(port) + "/user",
  };
  TSystemClock clock;
  TCamCommand sender(clock);
  // The dropped URLs are accepted into the queue but never reach the camera. For example, port +
  // 65536 would become the camera's own port if cut to 16 bits.
  for (const std::string& url : dropped) EXPECT_TRUE(sender.AddCommand(url)) << url;
  // URLs with control bytes, and the empty URL, are refused at once by AddCommand.
  for (const std::string& url : refused) EXPECT_FALSE(sender.AddCommand(url)) << url;
  EXPECT_FALSE(sender.AddCommand(""));
  ASSERT_TRUE(sender.AddCommand(Url("/after")));

  // Only /after arrives, so the dropped commands did not block the queue behind them.
  ASSERT_TRUE(m_camera->WaitForRequests(1, 20s));
  const std::vector<std::string> log = m_camera->RequestLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(RequestLine(log[0]), "GET /after? HTTP/1.1");
}

TEST_F(CamCommandTest, AConnectThatNeverCompletesHoldsTheNextCommandFiveSeconds) {
  TStalledListener stalled;
  ASSERT_TRUE(stalled.Stalled());
  TCountingClock clock;
  TCamCommand sender(clock);
  ASSERT_TRUE(sender.AddCommand(stalled.Url()));
  // Waits until the clock has been read twice, which shows the sender is inside the stalled
  // connect.
  ASSERT_TRUE(WaitFor([&] { return clock.Reads() >= 2; }));  // connecting

  // Queuing does not wait for the command in hand (this thread would hang
  // here if it did: the clock only moves below).
  ASSERT_TRUE(sender.AddCommand(Url("/after")));
  // One millisecond short of the timeout, so the connect must still be pending.
  clock.Advance(TCamCommand::kConnectTimeoutMs - 1);
  const int reads = clock.Reads();
  // Two more reads show the sender saw the moved clock and kept waiting. The empty log confirms
  // /after has not gone out yet.
  EXPECT_TRUE(WaitFor([&] { return clock.Reads() >= reads + 2; }));  // seen the moved clock
  EXPECT_TRUE(m_camera->RequestLog().empty());

  // This reaches kConnectTimeoutMs exactly, so the sender gives up the stalled connect and sends
  // /after.
  clock.Advance(1);
  EXPECT_TRUE(m_camera->WaitForRequests(1, 20s));
  const std::vector<std::string> log = m_camera->RequestLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(RequestLine(log[0]), "GET /after? HTTP/1.1");
}

TEST_F(CamCommandTest, AFullQueueDropsTheOldestRepeatFirst) {
  TStalledListener stalled;
  ASSERT_TRUE(stalled.Stalled());
  // The clock never moves: the command in hand holds the thread, so the
  // queue changes only here.
  TCountingClock clock;
  TCamCommand sender(clock);
  ASSERT_TRUE(sender.AddCommand(stalled.Url()));
  ASSERT_TRUE(WaitFor([&] { return clock.Reads() >= 2; }));
  // The stalled command has left the queue and holds the sender's thread, so the queue below
  // changes only through this thread.
  ASSERT_TRUE(sender.Queued().empty());

  struct TCase {
    const char* name;
    std::vector<std::string> added;
    std::vector<std::string> queued;
  };
  constexpr std::size_t kFull = TCamCommand::kMaxQueued;
  // "x0", "x1", ...: `count` different commands.
  const auto distinct = [](std::size_t count, const std::string& stem = "x") {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(stem + std::to_string(i));
    return names;
  };
  const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> full = distinct(kFull);
  std::vector<std::string> fullLessX2 = full;
  fullLessX2.erase(fullLessX2.begin() + 2);
  const std::vector<std::string> repeats = {"move", "stop", "move", "stop"};
  // A worked example: with x0 to x(kFull-1) queued, adding x2 removes the earlier x2 and puts it
  // last. With no repeat of the new command, the first "move" goes because another move follows
  // it. With no repeat at all, x0 goes. kFull + 3 "left"s keep kFull in the queue, and "stop" then
  // drops one of them.
  const TCase cases[] = {
      {"room to spare", {"a", "b", "a"}, {"a", "b", "a"}},
      {"the oldest repeat of the new command goes", join(full, {"x2"}), join(fullLessX2, {"x2"})},
      {"else the oldest command queued again later", join(join(repeats, distinct(kFull - 4)), {"focus"}),
       join(join({"stop", "move", "stop"}, distinct(kFull - 4)), {"focus"})},
      {"else the oldest", join(full, {"new"}), join(std::vector<std::string>(full.begin() + 1, full.end()), {"new"})},
      {"joystick repeats stay bounded and the stop gets in",
       join(std::vector<std::string>(kFull + 3, "left"), {"stop"}),
       join(std::vector<std::string>(kFull - 1, "left"), {"stop"})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty queue.
    sender.ClearCommands();
    for (const std::string& path : c.added) ASSERT_TRUE(sender.AddCommand(Url("/" + path)));
    std::vector<std::string> expected;
    for (const std::string& path : c.queued) expected.push_back(Url("/" + path));
    EXPECT_EQ(sender.Queued(), expected);
    // However many are added, the queue never holds more than kMaxQueued.
    EXPECT_LE(sender.Queued().size(), TCamCommand::kMaxQueued);
  }
  sender.ClearCommands();
  EXPECT_TRUE(sender.Queued().empty());
}

TEST(CamCommandStopTest, DestroyingGivesUpAPendingConnect) {
  TStalledListener stalled;
  ASSERT_TRUE(stalled.Stalled());
  // The clock never moves: only the stop can end the connect.
  TCountingClock clock;
  auto sender = std::make_unique<TCamCommand>(clock);
  ASSERT_TRUE(sender->AddCommand(stalled.Url()));
  ASSERT_TRUE(WaitFor([&] { return clock.Reads() >= 2; }));
  // The clock never moves, so the test passes only if destruction can end the connect through its
  // stop. If it could not, reset would not return.
  sender.reset();
}

TEST(CamCommandStopTest, DestroyingDoesNotWaitForANameServerThatDoesNotAnswer) {
  // Ends by itself after a while, so that a sender that waits for it still
  // ends, late.
  testing::TBlockingLookup lookup(10s);
  TSystemClock clock;
  auto sender = std::make_unique<TCamCommand>(clock, THostLookup(lookup.Function()));
  ASSERT_TRUE(sender->AddCommand("http://camera.test/ptz.cgi?move=left"));
  // One lookup is running, so the sender's thread is waiting on the name server.
  ASSERT_TRUE(WaitFor([&] { return lookup.Running() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  sender.reset();
  // The destructor returns within 500 ms instead of waiting up to 10 s for the lookup.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  EXPECT_EQ(lookup.Running(), 1);  // still waiting for its answer
  // The pending lookup is failed so that it ends, and the test waits for it to finish before
  // `lookup` goes out of scope.
  lookup.Release(std::nullopt);
  EXPECT_TRUE(WaitFor([&] { return lookup.Running() == 0; }));
}

}  // namespace
}  // namespace norvista
