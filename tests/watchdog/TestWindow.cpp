// watchdog_test_window: a real Qt window on the X server named by DISPLAY,
// for the watchdog's window tests.
//   --title T  its title
//   --hide     shown once, then hidden (a program living in its tray)
//   --hang     stops handling events once the window is up (a program
//              whose user-interface thread is stuck); ended by its test
// Prints "ready" when the window is in place.
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QString title;
  bool hide = false;
  bool hang = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) title = QString::fromUtf8(argv[++i]);
    if (std::strcmp(argv[i], "--hide") == 0) hide = true;
    if (std::strcmp(argv[i], "--hang") == 0) hang = true;
  }

  QWindow window;
  window.setTitle(title);
  window.resize(200, 100);
  window.show();
  // Up on the screen within a bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!window.isExposed() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (hide) {
    window.hide();
    QCoreApplication::processEvents();
  }
  if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>()) xcb_flush(x11->connection());

  std::printf("ready\n");
  std::fflush(stdout);
  if (hang) {
    for (;;) pause();
  }
  return app.exec();
}
