// What the camera tests share: one QCoreApplication for the process, and
// running its event loop until a condition holds or a deadline passes.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace norvista::testing {

inline QCoreApplication& CamTestApp() {
  static int argc = 1;
  static char name[] = "camera_tests";
  static char* argv[] = {name, nullptr};
  // Made once and never destroyed: destroying it among the process's static
  // objects at exit would race Qt's own.
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  return *QCoreApplication::instance();
}

// Handles events until `done` holds; false when `timeout` passes first. The
// deadline only bounds a failing test.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  CamTestApp();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace norvista::testing
