// The recorder without a window: loads every camera settings file of the
// program folder into one camera, connects the autostart cameras, keeps
// connecting idle autostart cameras whose plan does not say "off", prints a
// statistics line per camera when asked to, and takes all cameras down in
// order when told to shut down.
//
// Threads: created, used and destroyed on the Qt thread that runs the event
// loop (the cameras and both timers live there). Shutdown() is what a
// termination signal leads to, through the event loop.
//
// With the web access enabled it also owns the web server and its hub: the
// cameras' frames go to the hub as they reach this thread, their state texts
// once a second, and the server stops first in the shutdown, before any
// camera goes.
//
// Owns the cameras (through its camera set) and its timers; borrows the
// clocks and the output stream, which must outlive it.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "recorder/app/CameraSet.h"
#include "recorder/camera/IPCam2.h"
#include "recorder/web/WebHub.h"
#include "recorder/web/WebServer.h"
#include "recorder/web/WebSettings.h"

namespace norvista {

class THeadlessRunner {
 public:
  static constexpr int kAutoConnectIntervalMs = 1000;

  // `clock` gives every "now" of the cameras; `waitClock` times the worker
  // threads' waits (the same clock when null). Lines (statistics, connection
  // changes) go to `out`.
  THeadlessRunner(std::string programFolder, const TClock& clock, std::ostream& out, const TClock* waitClock = nullptr);
  ~THeadlessRunner();
  THeadlessRunner(const THeadlessRunner&) = delete;
  THeadlessRunner& operator=(const THeadlessRunner&) = delete;

  // The web access to start with the cameras; called before Start. Nothing
  // happens when `settings.enabled` is false.
  void EnableWeb(web::TWebSettings settings) { m_webSettings = std::move(settings); }
  // How often the scenes are synced to the disk (TCameraSet::SetSyncSeconds);
  // before Start.
  void SetSyncSeconds(int seconds) { m_cameras.SetSyncSeconds(seconds); }
  // The port the web server listens on; 0 when it does not run.
  std::uint16_t WebPort() const { return m_webServer ? m_webServer->Port() : 0; }
  web::TWebServer* WebServer() { return m_webServer.get(); }
  // The state texts for the web pages, as the main window's list shows them.
  void PublishWebState();

  // Loads the cameras (autostart ones connect at once) and starts the
  // autostart timer; with `statsSeconds` > 0 also the statistics timer.
  // Returns the number of cameras loaded. Writes one line for the start and
  // one per camera (CameraLine); later each connection change and each
  // camera error gets a line, and the end of Shutdown one more.
  int Start(int statsSeconds = 0);

  // The shutdown sequence: the closing flag silences the timers and the
  // camera notifications, every camera's reader is stopped, then the cameras
  // are destroyed one by one (which closes their scenes). Runs once; later
  // calls do nothing. OnShutdown is raised at the end.
  void Shutdown();
  bool Closing() const { return m_cameras.Closing(); }
  std::function<void()> OnShutdown;

  // The autostart timer's step: every autostart camera that is neither
  // connected nor connecting and whose current plan job is not "off" is
  // connected. Does nothing while closing.
  void AutoConnectStep();

  // One line per camera: name, state, fps, frames, dropped, bad, recorded,
  // used disk.
  void PrintStats();
  static std::string StatsLine(const TIPCam2& cam);
  // "<name>: camera <host>:<port>, autostart" (or ", no autostart").
  static std::string CameraLine(const TIPCam2& cam);

  const std::string& ProgramFolder() const { return m_cameras.ProgramFolder(); }
  std::string CameraFolder() const { return m_cameras.CameraFolder(); }
  int CameraCount() const { return m_cameras.Count(); }
  TIPCam2& Camera(int index) { return m_cameras.Camera(index); }
  // Null when no camera has that name.
  TIPCam2* FindCamera(const std::string& name) { return m_cameras.Find(name); }

 private:
  void BindCamera(TIPCam2& cam);
  void StartWeb();

  std::ostream& m_out;
  TCameraSet m_cameras;
  QObject m_context;
  QTimer m_autoConnectTimer;
  QTimer m_statsTimer;
  web::TWebSettings m_webSettings;
  const TClock& m_clock;
  web::TWebHub m_webHub;
  std::unique_ptr<web::TWebServer> m_webServer;
  QTimer m_webStateTimer;
};

}  // namespace norvista
