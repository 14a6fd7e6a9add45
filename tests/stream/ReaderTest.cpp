// The stream reader: its request, its frame check, and how it behaves
// against peers on loopback.
#include "recorder/stream/HTTPInputThread.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/stream/ReaderProbe.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/NameLookups.h"
#include "tests/support/StalledListener.h"
#include "tests/support/WaitFor.h"

namespace norvista {
namespace {

using testing::TLoopbackServer;
using testing::TReaderProbe;
using testing::TSeen;

TEST(Reader, RequestTextByteForByte) {
  THTTPInputSettings s;
  s.host = "cam.local";
  s.port = 80;
  s.path = "/video.cgi?res=Камера";
  s.basicAuthorization = true;
  s.userName = "admin";
  s.password = "";
  EXPECT_EQ(THTTPInputThread::BuildRequest(s),
            "GET /video.cgi?res=\xCA\xE0\xEC\xE5\xF0\xE0 HTTP/1.0\r\nHost: cam.local:80\r\nUser-Agent: Mozilla/5.0\r\n"
            "Accept: */*\r\nConnection: close\r\nAuthorization: Basic YWRtaW46\r\n\r\n");

  s.useProxy = true;
  s.proxyHost = "127.0.0.1";
  s.proxyPort = 3128;
  s.proxyBasicAuthorization = true;
  s.proxyUserName = "proxyuser";
  s.proxyPassword = "secret";
  s.httpVersion = "1.1";
  s.path = "/mjpg";
  s.port = 8080;
  s.password = "12345";
  EXPECT_EQ(THTTPInputThread::BuildRequest(s),
            "GET http://cam.local:8080/mjpg HTTP/1.1\r\nHost: cam.local:8080\r\nUser-Agent: Mozilla/5.0\r\n"
            "Accept: */*\r\nConnection: close\r\nAuthorization: Basic YWRtaW46MTIzNDU=\r\n"
            "Proxy-Authorization: Basic cHJveHl1c2VyOnNlY3JldA==\r\n\r\n");

  s.basicAuthorization = false;
  s.useProxy = false;  // proxy credentials only go to a proxy
  EXPECT_EQ(THTTPInputThread::BuildRequest(s),
            "GET /mjpg HTTP/1.1\r\nHost: cam.local:8080\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\n"
            "Connection: close\r\n\r\n");
}

TEST(Reader, FrameCheck) {
  struct Case {
    std::string frame;
    bool ok;
  } cases[] = {
      {"\xFF\xD8xxxx\xFF\xD9", true},
      {"\xFF\xD8xxxx\xFF\xD9\r\n", true},   // bytes after the end marker are allowed
      {"\xFF\xD8\xFF\xD9", true},           // the shortest
      {"\xFF\xD9xxxx\xFF\xD9", false},      // no start marker
      {"\xFF\xD8xx", false},                // no end marker
      {"\xFF\xD8xx\xFF\xD9yy\xD9", false},  // only the last 0xD9 counts
      {"\xFF\xD8\xD9", false},              // shorter than 4 bytes
      {"\xFF\xD8\xD9x", false},             // 0xD9 below the fourth byte is not searched
  };
  for (const auto& c : cases)
    EXPECT_EQ(THTTPInputThread::CheckFrame(reinterpret_cast<const std::uint8_t*>(c.frame.data()),
                                           static_cast<std::int32_t>(c.frame.size())),
              c.ok)
        << ::testing::PrintToString(c.frame);
}

// A peer that takes the request and then says nothing.
TLoopbackServer SilentCamera(std::atomic<int>& requests) {
  return TLoopbackServer([&requests](int fd, std::stop_token stop) {
    testing::ReadHttpHead(fd);
    ++requests;
    while (!stop.stop_requested()) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char c;
        if (recv(fd, &c, 1, 0) <= 0) return;
      }
    }
  });
}

TEST(Reader, StopEndsAWaitingReceiveAtOnce) {
  std::atomic<int> requests{0};
  auto server = SilentCamera(requests);
  TSystemClock clock;
  TReaderProbe probe(clock);
  probe.StartOn(server.Port());
  ASSERT_TRUE(testing::WaitFor([&] { return requests.load() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  probe.reader.Stop();  // the reader sits in a 20 s wait for bytes
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_FALSE(probe.reader.Running());
}

TEST(Reader, StopEndsAPendingConnectAtOnce) {
  testing::TStalledListener stalled;
  ASSERT_TRUE(stalled.Stalled());
  const int othersPending = stalled.PendingConnects();
  TSystemClock clock;
  TReaderProbe probe(clock);
  probe.StartOn(stalled.Port());
  ASSERT_TRUE(testing::WaitFor([&] { return stalled.PendingConnects() > othersPending; }));
  const auto before = std::chrono::steady_clock::now();
  probe.reader.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  EXPECT_FALSE(probe.reader.Running());
  // Nothing was sent on the unconnected socket, so nothing failed either.
  probe.notifier.Dispatch();
  EXPECT_EQ(probe.Count(kWmError), 0);
  EXPECT_EQ(probe.Count(kWmClosing), 1);
  EXPECT_EQ(stalled.PendingConnects(), othersPending);
}

TEST(Reader, NoDataForTwentySecondsReportsATimeOutAndReconnects) {
  std::atomic<int> requests{0};
  auto server = SilentCamera(requests);
  TManualClock clock;
  TReaderProbe probe(clock);
  probe.StartOn(server.Port());
  ASSERT_TRUE(testing::WaitFor([&] { return requests.load() == 1; }));
  const std::int64_t asked = clock.TickMs();
  std::int64_t reported = 0;
  probe.onSeen = [&](const TSeen& seen) {
    if (seen.msg == kWmError && seen.value == ErrorNumber(TCamErrorCode::SelectTimeout)) reported = clock.TickMs();
  };
  // Time passes a second per look until the reader gives up on the peer.
  ASSERT_TRUE(probe.PumpUntil([&](auto&) {
    clock.AdvanceSeconds(1);
    return probe.CountErrors(TCamErrorCode::SelectTimeout) == 1;
  }));
  EXPECT_GE(reported - asked, THTTPInputThread::kReceiveTimeoutMs);
  EXPECT_TRUE(testing::WaitFor([&] { return requests.load() == 2; }));  // at once, no pause
  ASSERT_TRUE(probe.PumpUntil([&](auto&) { return probe.Count(kWmStreamMode) >= 2; }));
  // After the time-out: closing is announced before closed, and the new
  // connection starts in single-picture mode.
  const auto timeOut = std::find_if(probe.seen.begin(), probe.seen.end(), [](const TSeen& s) {
    return s.msg == kWmError && s.value == ErrorNumber(TCamErrorCode::SelectTimeout);
  });
  ASSERT_NE(timeOut, probe.seen.end());
  std::vector<std::pair<int, int>> after;
  for (auto it = timeOut + 1; it != probe.seen.end() && after.size() < 3; ++it) after.emplace_back(it->msg, it->value);
  const std::vector<std::pair<int, int>> expected{{kWmClosing, 0}, {kWmClosed, 0}, {kWmStreamMode, SINGLE_JPEG}};
  EXPECT_EQ(after, expected);
}

TEST(Reader, AHostThatCannotBeReachedIsRetriedWithoutErrors) {
  TManualClock clock;  // the one-second pauses pass at once
  TReaderProbe probe(clock);
  THTTPInputSettings s;
  s.host = "";  // no address at all
  s.port = 80;
  probe.reader.SetSettings(s);
  const std::int64_t start = clock.TickMs();
  probe.reader.Start();
  ASSERT_TRUE(probe.PumpUntil([&](auto&) { return probe.Count(kWmClosing) >= 3; }));
  probe.reader.Stop();
  probe.notifier.Dispatch();
  EXPECT_EQ(probe.Count(kWmError), 0);
  EXPECT_EQ(probe.Count(kWmClosed), 0);  // there never was a socket to close
  // Each attempt announces its closing once, also the last.
  EXPECT_EQ(probe.Count(kWmClosing), probe.Count(kWmStreamMode));
  EXPECT_GE(clock.TickMs() - start, 2 * THTTPInputThread::kReconnectPauseMs);
}

TEST(Reader, HostNamesAreLookedUpThroughItsLookup) {
  struct {
    bool useProxy;
    std::string looked;
  } const cases[] = {{false, "camera.test"}, {true, "proxy.test"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.looked);
    std::atomic<int> requests{0};
    auto server = SilentCamera(requests);
    testing::TBlockingLookup lookup;
    lookup.Release(htonl(INADDR_LOOPBACK));
    TSystemClock clock;
    TReaderProbe probe(clock);
    probe.reader.SetHostLookup(THostLookup(lookup.Function()));
    THTTPInputSettings s;
    s.host = "camera.test";
    s.port = server.Port();
    s.useProxy = c.useProxy;
    s.proxyHost = "proxy.test";
    s.proxyPort = server.Port();
    probe.reader.SetSettings(s);
    probe.reader.Start();
    EXPECT_TRUE(testing::WaitFor([&] { return requests.load() == 1; }));
    EXPECT_EQ(lookup.Asked(), std::vector<std::string>{c.looked});
  }
}

TEST(Reader, StopDoesNotWaitForANameServerThatDoesNotAnswer) {
  // Ends by itself after a while, so that a reader that waits for it still
  // stops, late.
  testing::TBlockingLookup lookup(std::chrono::seconds(10));
  TSystemClock clock;
  TReaderProbe probe(clock);
  probe.reader.SetHostLookup(THostLookup(lookup.Function()));
  THTTPInputSettings s;
  s.host = "camera.test";
  probe.reader.SetSettings(s);
  probe.reader.Start();
  ASSERT_TRUE(testing::WaitFor([&] { return lookup.Running() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  probe.reader.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  EXPECT_FALSE(probe.reader.Running());
  EXPECT_EQ(lookup.Running(), 1);  // still waiting for its answer
  // The cycle ended like one whose name did not resolve.
  probe.notifier.Dispatch();
  EXPECT_EQ(probe.Count(kWmError), 0);
  EXPECT_EQ(probe.Count(kWmClosing), 1);
  // The lookup left behind ends by itself once answered; nobody reads it.
  lookup.Release(std::nullopt);
  EXPECT_TRUE(testing::WaitFor([&] { return lookup.Running() == 0; }));
}

}  // namespace
}  // namespace norvista
