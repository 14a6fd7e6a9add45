// A worker's notifications reach a Qt event loop through the bridge.
#include "common/qt/QtNotifierBridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>

namespace norvista {
namespace {

TEST(QtNotifierBridge, SentNotificationIsHandledByTheEventLoop) {
  int argc = 1;
  char name[] = "common_qt_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TNotifier notifier;
  TQtNotifierBridge bridge(notifier);
  std::thread::id handlerThread;
  int handled = 0;
  // Only drop-frame messages are counted, so the stream-closing notification posted first adds
  // nothing. Quitting at the second count makes exec() return 0 rather than the timeout's 1.
  notifier.SetHandler([&](const TNotification& n) {
    handlerThread = std::this_thread::get_id();
    handled += n.Msg() == kWmDropFrame ? 1 : 0;
    if (handled == 2) app.quit();
  });
  bool sent = false;
  std::jthread worker([&](std::stop_token stop) {
    notifier.Post(TStreamClosing{});
    // Only the first Send's result is kept. It is checked once the loop has ended and the worker
    // has been joined.
    sent = notifier.Send(TDropFrame{}, stop);
    notifier.Send(TDropFrame{}, stop);
  });
  QTimer::singleShot(10000, &app, [&] { app.exit(1); });  // bounds a failing run only
  EXPECT_EQ(app.exec(), 0);
  // The worker writes `sent`, so it must be joined before `sent` is read.
  worker.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(handled, 2);
  // The handler ran on the thread that called app.exec(), not on the worker that posted and sent.
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
}

}  // namespace
}  // namespace norvista
