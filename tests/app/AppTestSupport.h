// What the recorder shell's tests share: a camera whose state a test can set
// without a network, settings files written the way the
// program writes them, and answering the next modal dialog.
#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/Clock.h"
#include "recorder/camera/IPCam2.h"
#include "recorder/scheduler/Sheduler.h"
#include "tests/support/QtTestApp.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista::testing {

// A camera whose connection, recording and mode states a test sets directly,
// through the steps the frame pipeline itself runs.
class TStateCamera : public TIPCam2 {
 public:
  using TIPCam2::TIPCam2;
  void MarkConnected() { DoConnect(); }
  void MarkRecording(bool on) { DoRecording(on); }
  void MarkPreRecording(bool on) { DoPreRecording(on); }
  void MarkMode(int mode) { DoMode(static_cast<TModes>(mode)); }
};

inline std::unique_ptr<TFakeCamera> StartFakeCamera(double fps = 25) {
  TFakeCameraConfig config;
  config.fps = fps;
  auto fake = std::make_unique<TFakeCamera>(config);
  if (!fake->Start().ok()) return nullptr;
  return fake;
}

struct TCamFileOptions {
  int port = 80;
  bool autostart = false;
  bool recording = false;
  bool motion = false;
  // Plan items for the whole week with this job, when set.
  bool withPlan = false;
  TJobType planJob = jtDisconnect;
};

// A settings file for the camera `name` below `home`, as the program writes
// them.
inline void WriteCamFile(const std::string& home, const TClock& clock, const std::string& name,
                         const TCamFileOptions& options) {
  // Its threads wait in real time: a manual clock would be moved on by them.
  TSystemClock waitClock;
  TIPCam2 cam(home, clock, &waitClock);
  cam.SetCamName(name);
  cam.SetHost("127.0.0.1");
  cam.SetPort(options.port);
  cam.SetPath("/");
  cam.SetBasicAuthorization(false);
  cam.SetAutostart(options.autostart);
  cam.SetLogging(true);
  cam.SetEnableRecording(options.recording);
  cam.SetMotionDetection(options.motion);
  if (options.withPlan)
    for (int day = TShedulerItem::kFirstDay; day <= TShedulerItem::kLastDay; ++day)
      cam.Sheduler().Items().Insert(TShedulerItem{day, 0, TShedulerItem::kDayEnd, options.planJob});
  ASSERT_TRUE(cam.SaveToFile(home + "/cfg/IPCams/" + name + ".cam").ok());
}

// Runs `act` on the next modal dialog as soon as it is open (the caller then
// opens it and blocks in its event loop). Gives up after `timeout`.
inline void OnNextModal(std::function<void(QWidget*)> act,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act), deadline] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && std::chrono::steady_clock::now() < deadline) return;
    timer->stop();
    timer->deleteLater();
    if (modal != nullptr) act(modal);
  });
  timer->start();
}

}  // namespace norvista::testing
