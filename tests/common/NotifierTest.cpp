// Posted and sent notifications, what each kind carries, and a worker told
// to stop while it waits.
#include "common/Notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "recorder/stream/StreamNotifications.h"
#include "tests/support/WaitFor.h"

namespace norvista {
namespace {

using testing::WaitFor;

TEST(Notifier, PostedAndSentArriveInOrderOnTheDispatchingThread) {
  TNotifier notifier;
  std::vector<int> seen;
  std::atomic<int> wakes{0};
  notifier.SetHandler([&](const TNotification& n) { seen.push_back(n.Msg()); });
  notifier.SetWake([&] { ++wakes; });

  std::jthread worker([&](std::stop_token stop) {
    notifier.Post(TStreamError{TCamErrorCode::SocketLibrary, 0});
    EXPECT_TRUE(notifier.Send(TDropFrame{}, stop));
    notifier.Post(TStreamClosed{});
  });
  ASSERT_TRUE(WaitFor([&] { return notifier.Pending() == 2; }));
  EXPECT_GE(wakes.load(), 1);
  notifier.Dispatch();  // handles 1126 and 1125, which lets the worker go on
  worker.join();
  notifier.Dispatch();
  EXPECT_EQ(seen, (std::vector<int>{kWmError, kWmDropFrame, kWmClosed}));
}

TEST(Notifier, StopWhileSendingAbandonsTheNotificationUnread) {
  TNotifier notifier;
  int handled = 0;
  notifier.SetHandler([&](const TNotification&) { ++handled; });
  std::atomic<bool> result{true};
  std::jthread worker([&](std::stop_token stop) { result = notifier.Send(TDropFrame{}, stop); });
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
  std::jthread worker([&](std::stop_token stop) { first = notifier.Send(TDropFrame{}, stop); });
  ASSERT_TRUE(WaitFor([&] { return notifier.Pending() == 1; }));
  notifier.Close();
  worker.join();
  EXPECT_FALSE(first.load());
  notifier.Post(TStreamClosed{});
  EXPECT_FALSE(notifier.Send(TDropFrame{}, std::stop_token()));
  notifier.Dispatch();
  EXPECT_EQ(handled, 0);
}

// Every kind, the way its worker hands it over (the sent ones from bytes on
// the worker's stack, which go when Send returns), reaches the handler as the
// worker made it, under its own number.
TEST(Notifier, EveryKindArrivesIntactUnderItsNumber) {
  enum class TWay { Post, Send };
  struct Case {
    const char* name;
    int number;
    TWay way;
    // Makes the payload from the worker's bytes and hands it to `hand`.
    std::function<void(const std::vector<std::uint8_t>& bytes, const std::function<void(TNotification)>& hand)> make;
    // Checks what the handler got, while the worker still waits for a sent one.
    std::function<void(const TNotification& n)> check;
  } cases[] = {
      {"new frame", 1124, TWay::Send,
       [](const auto& bytes, const auto& hand) {
         TFrameInfo info;
         info.bytes = bytes.data();
         info.length = static_cast<std::int32_t>(bytes.size());
         info.width = 640;
         info.height = 480;
         hand(TNewFrame{&info});
       },
       [](const TNotification& n) {
         const TFrameInfo* info = std::get<TNewFrame>(n.payload).info;
         ASSERT_NE(info, nullptr);
         EXPECT_EQ(std::vector<std::uint8_t>(info->bytes, info->bytes + info->length),
                   (std::vector<std::uint8_t>{0xFF, 0xD8, 7, 0xFF, 0xD9}));
         EXPECT_EQ(info->width, 640);
         EXPECT_EQ(info->height, 480);
         EXPECT_EQ(info->image, nullptr);
       }},
      {"dropped frame", 1125, TWay::Send, [](const auto& bytes, const auto& hand) { hand(TDropFrame{bytes}); },
       [](const TNotification& n) {
         const auto jpeg = std::get<TDropFrame>(n.payload).jpeg;
         EXPECT_EQ(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()),
                   (std::vector<std::uint8_t>{0xFF, 0xD8, 7, 0xFF, 0xD9}));
       }},
      {"error", 1126, TWay::Post,
       [](const auto&, const auto& hand) {
         hand(TStreamError{TCamErrorCode::SelectTimeout, ETIMEDOUT});
       },
       [](const TNotification& n) {
         const auto& error = std::get<TStreamError>(n.payload);
         EXPECT_EQ(error.code, TCamErrorCode::SelectTimeout);
         EXPECT_EQ(ErrorNumber(error.code), 105);
         EXPECT_EQ(error.systemError, ETIMEDOUT);
       }},
      {"closed", 1128, TWay::Post, [](const auto&, const auto& hand) { hand(TStreamClosed{}); },
       [](const TNotification& n) { EXPECT_TRUE(std::holds_alternative<TStreamClosed>(n.payload)); }},
      {"connecting", 1129, TWay::Post, [](const auto&, const auto& hand) { hand(TStreamConnecting{}); },
       [](const TNotification& n) { EXPECT_TRUE(std::holds_alternative<TStreamConnecting>(n.payload)); }},
      {"closing", 1130, TWay::Post, [](const auto&, const auto& hand) { hand(TStreamClosing{}); },
       [](const TNotification& n) { EXPECT_TRUE(std::holds_alternative<TStreamClosing>(n.payload)); }},
      {"stream mode", 1131, TWay::Post, [](const auto&, const auto& hand) { hand(TStreamModeChanged{MULTI_JPEG}); },
       [](const TNotification& n) { EXPECT_EQ(std::get<TStreamModeChanged>(n.payload).mode, MULTI_JPEG); }},
      {"scenes deleted", 1145, TWay::Post, [](const auto&, const auto& hand) { hand(TScenesDeleted{}); },
       [](const TNotification& n) { EXPECT_TRUE(std::holds_alternative<TScenesDeleted>(n.payload)); }},
      {"frame records", 1164, TWay::Post, [](const auto&, const auto& hand) { hand(TFrameRecordsQueued{}); },
       [](const TNotification& n) { EXPECT_TRUE(std::holds_alternative<TFrameRecordsQueued>(n.payload)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TNotifier notifier;
    std::vector<int> numbers;
    notifier.SetHandler([&](const TNotification& n) {
      numbers.push_back(n.Msg());
      c.check(n);
    });
    std::atomic<bool> handed{false};
    std::jthread worker([&](std::stop_token stop) {
      // The worker's own bytes, gone once it returns.
      const std::vector<std::uint8_t> bytes{0xFF, 0xD8, 7, 0xFF, 0xD9};
      c.make(bytes, [&](TNotification n) {
        if (c.way == TWay::Send) {
          handed = notifier.Send(n, stop);
        } else {
          notifier.Post(n);
          handed = true;
        }
      });
    });
    ASSERT_TRUE(WaitFor([&] { return notifier.Pending() == 1; }));
    notifier.Dispatch();
    worker.join();
    EXPECT_TRUE(handed.load());
    EXPECT_EQ(numbers, std::vector<int>{c.number});
  }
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
      const auto& drop = std::get<TDropFrame>(n.payload);
      EXPECT_EQ(drop.jpeg[0], static_cast<std::uint8_t>(round));
      ++handled;
    });
    std::atomic<bool> ok{false};
    std::jthread worker([&](std::stop_token stop) {
      auto bytes = std::make_unique<std::vector<std::uint8_t>>(64, static_cast<std::uint8_t>(round));
      ok = notifier.Send(TDropFrame{*bytes}, stop);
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
