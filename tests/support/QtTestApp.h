// One Qt application for a whole test process, and running its event loop
// until a condition holds or a deadline passes.
//
// Header only, so a test links only the Qt modules it uses: the caller
// includes the application class it asks for (<QApplication> for widgets,
// <QGuiApplication> for drawing with fonts) and names it, as in
// TestApp<QApplication>(). User-interface thread of the test only.
#pragma once

#include <stdlib.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>
#include <type_traits>

namespace norvista::testing {

// The process's application, made on first use as a `TApp`. A graphical one
// runs on Qt's off-screen platform whatever the caller's display (child
// programs started by the tests inherit it). Whoever asks first decides the
// kind: a test of widgets asks before anything wants a plain core
// application. Made once and never destroyed: destroying it among the
// process's static objects at exit would race Qt's own.
template <typename TApp = QCoreApplication>
QCoreApplication& TestApp() {
  static int argc = 1;
  static char name[] = "norvista_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) {
    if constexpr (!std::is_same_v<TApp, QCoreApplication>) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new TApp(argc, argv);
  }
  return *QCoreApplication::instance();
}

// Handles events until `done` holds; false when `timeout` passes first. The
// deadline only bounds a failing test. Makes a core application when the
// process has none yet.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  TestApp();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace norvista::testing
