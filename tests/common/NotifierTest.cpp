// Posted and sent notifications, and a worker told to stop while it waits.
#include "common/Notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/WaitFor.h"

namespace norvista {
namespace {

using testing::WaitFor;

TEST(Notifier, PostedAndSentArriveInOrderOnTheDispatchingThread) {
  TNotifier notifier;
  std::vector<int> seen;
  std::atomic<int> wakes{0};
  notifier.SetHandler([&](const TNotification& n) { seen.push_back(n.msg); });
  notifier.SetWake([&] { ++wakes; });

  std::jthread worker([&](std::stop_token stop) {
    notifier.Post({kNotifyBase + 126, 101, 0});
    EXPECT_TRUE(notifier.Send({kNotifyBase + 100, 0, 0}, stop));
    notifier.Post({kNotifyBase + 104, 0, 0});
  });
  ASSERT_TRUE(WaitFor([&] { return notifier.Pending() == 2; }));
  EXPECT_GE(wakes.load(), 1);
  notifier.Dispatch();  // handles 126 and 100, which lets the worker go on
  worker.join();
  notifier.Dispatch();
  EXPECT_EQ(seen, (std::vector<int>{kNotifyBase + 126, kNotifyBase + 100, kNotifyBase + 104}));
}

TEST(Notifier, StopWhileSendingAbandonsTheNotificationUnread) {
  TNotifier notifier;
  int handled = 0;
  notifier.SetHandler([&](const TNotification&) { ++handled; });
  std::atomic<bool> result{true};
  std::jthread worker([&](std::stop_token stop) { result = notifier.Send({kNotifyBase + 100, 0, 0}, stop); });
  ASSERT_TRUE(WaitFor([&] { return notifier.Pending() == 1; }));
  worker.request_stop();
  worker.join();  // the wait ended although nobody dispatched
  EXPECT_FALSE(result.load());
  notifier.Dispatch();
  EXPECT_EQ(handled, 0);
}

TEST(Notifier, CloseReleasesSendersAndRefusesLaterOnes) {
  TNotifier notifier;
  int handled = 0;
  notifier.SetHandler([&](const TNotification&) { ++handled; });
  std::atomic<bool> first{true};
  std::jthread worker([&](std::stop_token stop) { first = notifier.Send({1, 0, 0}, stop); });
  ASSERT_TRUE(WaitFor([&] { return notifier.Pending() == 1; }));
  notifier.Close();
  worker.join();
  EXPECT_FALSE(first.load());
  notifier.Post({2, 0, 0});
  EXPECT_FALSE(notifier.Send({3, 0, 0}, std::stop_token()));
  notifier.Dispatch();
  EXPECT_EQ(handled, 0);
}

// The worker frees the bytes a notification points at as soon as Send
// returns; the owner reads them in its handler. Stops land at every moment of
// the exchange; a handler must never read freed bytes (the address and
// thread sanitizer builds check that) and every handled notification must be
// one whose Send returned true.
TEST(Notifier, StopRacingTheOwnerNeverLetsItReadFreedBytes) {
  constexpr int kRounds = 300;
  int handledTotal = 0;
  int sentTrue = 0;
  for (int round = 0; round < kRounds; ++round) {
    TNotifier notifier;
    int handled = 0;
    notifier.SetHandler([&](const TNotification& n) {
      const auto* bytes = reinterpret_cast<const std::vector<int>*>(n.lParam);
      EXPECT_EQ((*bytes)[0], round);
      ++handled;
    });
    std::atomic<bool> ok{false};
    std::jthread worker([&](std::stop_token stop) {
      auto bytes = std::make_unique<std::vector<int>>(64, round);
      ok = notifier.Send({kNotifyBase + 100, 0, reinterpret_cast<std::intptr_t>(bytes.get())}, stop);
    });
    if (round % 3 == 0) worker.request_stop();
    for (int i = 0; i < round % 7; ++i) std::this_thread::yield();
    notifier.Dispatch();
    worker.request_stop();
    worker.join();
    notifier.Dispatch();
    EXPECT_EQ(handled, ok.load() ? 1 : 0) << "round " << round;
    handledTotal += handled;
    sentTrue += ok.load() ? 1 : 0;
  }
  EXPECT_EQ(handledTotal, sentTrue);
}

}  // namespace
}  // namespace norvista
