// Looking host names up on lookup threads that a stop does not wait for.
#include "common/HostLookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/NameLookups.h"
#include "tests/support/WaitFor.h"

namespace norvista {
namespace {

using namespace std::chrono_literals;
using testing::TBlockingLookup;
using testing::TSilentNameServer;
using testing::WaitFor;

std::uint32_t Address(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

// Resolves on a thread of its own, as a worker would, so the test can stop
// it and time how long the stop takes to be honoured.
struct TWorker {
  TWorker(const THostLookup& lookup, std::string host)
      : thread([&lookup, host, this](std::stop_token stop) {
          answer = lookup.Resolve(host, stop);
          done = true;
        }) {}
  // How long the worker took to end after its stop was asked for.
  std::chrono::steady_clock::duration Stop() {
    const auto before = std::chrono::steady_clock::now();
    thread.request_stop();
    thread.join();
    return std::chrono::steady_clock::now() - before;
  }
  std::optional<std::uint32_t> answer;
  std::atomic<bool> done{false};
  std::jthread thread;
};

TEST(HostLookup, AddressesAndEmptyNamesAreNotLookedUp) {
  TBlockingLookup blocking;
  const THostLookup lookup(blocking.Function());
  const struct {
    std::string host;
    std::optional<std::uint32_t> address;
  } cases[] = {
      {"127.0.0.1", Address("127.0.0.1")},
      {"10.20.30.40", Address("10.20.30.40")},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup.Resolve(c.host, {}), c.address) << c.host;
  EXPECT_TRUE(blocking.Asked().empty());
}

TEST(HostLookup, AStopLeavesAHangingLookupBehindWhichEndsByItself) {
  TBlockingLookup blocking(20s);
  const THostLookup lookup(blocking.Function());
  const int before = THostLookup::Running();

  TWorker first(lookup, "camera.test");
  ASSERT_TRUE(WaitFor([&] { return blocking.Running() == 1; }));
  EXPECT_LT(first.Stop(), 500ms);
  EXPECT_EQ(first.answer, std::nullopt);
  EXPECT_EQ(blocking.Running(), 1);  // the name server still has not answered

  // Asked again while the first lookup hangs: the same lookup is waited for,
  // no second thread is started, and its answer reaches who still waits.
  TWorker second(lookup, "camera.test");
  ASSERT_TRUE(WaitFor([&] { return lookup.Waiting() == 1; }));
  EXPECT_EQ(THostLookup::Running(), before + 1);
  blocking.Release(Address("127.0.0.9"));
  ASSERT_TRUE(WaitFor([&] { return second.done.load(); }));
  EXPECT_EQ(second.answer, Address("127.0.0.9"));
  EXPECT_EQ(blocking.Asked(), std::vector<std::string>{"camera.test"});
  // Nothing is left running, and nothing is kept: the next asking looks up.
  EXPECT_TRUE(WaitFor([&] { return THostLookup::Running() == before; }));
  EXPECT_EQ(lookup.Resolve("camera.test", {}), Address("127.0.0.9"));
  EXPECT_EQ(blocking.Asked().size(), 2u);
}

// The system's own lookup, asking a name server on loopback that holds the
// query: getaddrinfo is really inside its wait when the stop comes.
TEST(HostLookup, AStopEndsTheWaitForANameServerThatDoesNotAnswer) {
  if (!TSilentNameServer::SystemLookupStaysHere()) GTEST_SKIP() << "host names are not looked up by DNS alone here";
  TSilentNameServer server;
  ASSERT_NE(server.Port(), 0);
  auto running = std::make_shared<std::atomic<int>>(0);
  const THostLookup lookup(TSilentNameServer::LookupThrough(server.Port(), running));

  TWorker worker(lookup, "camera.norvista-test.");
  ASSERT_TRUE(WaitFor([&] { return server.Queries() == 1; }));
  EXPECT_LT(worker.Stop(), 500ms);
  EXPECT_EQ(worker.answer, std::nullopt);
  EXPECT_EQ(running->load(), 1);

  // Once the server answers, the abandoned lookup ends by itself, and a name
  // the server knows resolves the same way.
  server.Answer(Address("127.0.0.7"));
  EXPECT_TRUE(WaitFor([&] { return running->load() == 0; }));
  EXPECT_EQ(lookup.Resolve("camera.norvista-test.", {}), Address("127.0.0.7"));
}

}  // namespace
}  // namespace norvista
