// What the titles tests share: one Qt application for the process (a
// QGuiApplication on the offscreen platform where the block is drawn, else a
// QCoreApplication), and running its event loop until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace norvista::testing {

inline void TitlesTestApp(bool gui = false) {
  static int argc = 1;
  static char name[] = "titles_tests";
  static char* argv[] = {name, nullptr};
  // Made once and never destroyed: destroying it among the process's static
  // objects at exit would race Qt's own.
  if (QCoreApplication::instance() != nullptr) return;
  if (gui) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QGuiApplication(argc, argv);
  } else {
    new QCoreApplication(argc, argv);
  }
}

// Handles events until `done` holds; false when `timeout` passes first. The
// deadline only bounds a failing test.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  TitlesTestApp();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace norvista::testing
