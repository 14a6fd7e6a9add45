// The recorder's cameras in the order they were added: one camera per
// settings file of the camera folder, the autostart rule that connects idle
// cameras, and the two passes that take every camera down at the end. The
// headless runner and the main window's camera list both keep their cameras
// here.
//
// Threads: created, used and destroyed on the Qt thread that runs the event
// loop (the cameras live there).
//
// Owns the cameras, and the syncer that puts their scenes on the disk;
// removing a camera destroys it (which disconnects it, waiting for its
// reader, and closes its scene). Borrows the clocks, which must
// outlive it. The hooks let an owner keep rows or windows in step with the
// cameras: a removed camera is still alive while OnRemoving runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/CameraFiles.h"
#include "common/Clock.h"
#include "common/Status.h"
#include "recorder/camera/IPCam2.h"
#include "recorder/recording/SceneSyncer.h"

namespace norvista {

class TCameraSet {
 public:
  TCameraSet(std::string programFolder, const TClock& clock, const TClock* waitClock = nullptr);
  // The cameras left go one by one, without the hooks.
  ~TCameraSet();
  TCameraSet(const TCameraSet&) = delete;
  TCameraSet& operator=(const TCameraSet&) = delete;

  const std::string& ProgramFolder() const { return m_programFolder; }
  std::string CameraFolder() const;
  // The settings file of the camera of that name.
  std::string CameraFile(std::string_view camName) const;
  // The settings file a camera of that name was loaded from. A camera's name
  // is its file's name made safe (SafeFileName), so "192.168.1.10.cam" holds
  // the camera "192_168_1_10": a file named exactly so comes first, then one
  // whose safe name matches; CameraFile(camName) when there is neither.
  std::string LoadedCameraFile(std::string_view camName) const;
  const TClock& Clock() const { return m_clock; }

  // A new camera with the set's program folder, clocks, joystick and ledger
  // of disk writes, not yet added.
  std::unique_ptr<TIPCam2> NewCamera() const;
  // The scenes of every camera are synced to the disk at most this many
  // seconds apart (the program setting SyncSeconds); 0: never by the
  // program. Only before the first camera is made; later calls are ignored.
  static constexpr int kDefaultSyncSeconds = 2;
  void SetSyncSeconds(int seconds);
  // Null while syncing is off.
  const TSceneSyncer* Syncer() const { return m_syncer.get(); }

  // The joystick every camera reads while its window has the focus (the
  // program's one; none in headless mode). Borrowed: it must outlive the
  // set's cameras.
  void SetJoystick(TJoystickSource* joystick);

  // The settings files of the camera folder, in the order the listing gives
  // them: names ending in ".cam" that are files (or links to files) and are
  // not hidden (a name starting with a dot). Empty when the folder does not
  // exist.
  std::vector<std::string> CameraFiles() const;

  struct TLoadHooks {
    // Before each file (the window keeps answering while many cameras load).
    std::function<void()> beforeEach;
    // After the file was read, before an autostart camera connects.
    std::function<void(TIPCam2&)> prepare;
    // The file could not be read whole; the camera is added all the same,
    // with what was read and the defaults for the rest.
    std::function<void(const std::string& path, const TStatus& status)> loadError;
  };
  // Loads one camera per settings file, connects those marked for autostart
  // and adds them. Returns the number added.
  int LoadAll(const TLoadHooks& hooks);

  int Count() const { return static_cast<int>(m_cameras.size()); }
  TIPCam2& Camera(int index) { return *m_cameras.at(static_cast<std::size_t>(index)); }
  const TIPCam2& Camera(int index) const { return *m_cameras.at(static_cast<std::size_t>(index)); }
  // Null when no camera has that name.
  TIPCam2* Find(std::string_view camName);
  // -1 when the camera is not in the set.
  int IndexOf(const TIPCam2& camera) const;

  // Adds at the end; returns the index.
  int Append(std::unique_ptr<TIPCam2> camera);
  // Removes and destroys the camera at `index`.
  void Remove(int index);

  std::function<void(int index)> OnAdding;
  std::function<void(int index, TIPCam2& camera)> OnAdded;
  std::function<void(int index, TIPCam2& camera)> OnRemoving;
  std::function<void(int index)> OnRemoved;

  // The rule of the autostart timer: an autostart camera that is neither
  // connected nor connecting and whose current plan job is not "off". The
  // plan's own on/off switch is not consulted, so a camera without plan
  // items stays idle.
  static bool WantsAutoConnect(TIPCam2& camera);
  // Connects every camera the rule picks, in order. Nothing while closing.
  void AutoConnectStep();

  // Set at the first step of the shutdown and never cleared; the owners'
  // timers and handlers do nothing while it is set.
  bool Closing() const { return m_closing; }
  void SetClosing() { m_closing = true; }

  // Shutdown, pass one: every camera's reader is told to stop, without
  // waiting, so all connections wind down together.
  void RequestStopAll();
  // Shutdown, pass two: the cameras are removed one by one from the first
  // (through the hooks); `afterEach` runs after each removal.
  void RemoveAll(const std::function<void()>& afterEach = {});

 private:
  std::string m_programFolder;
  const TClock& m_clock;
  const TClock* m_waitClock;
  TJoystickSource* m_joystick = nullptr;
  bool m_closing = false;
  // Shared by the cameras, so several on one volume keep its free-space
  // limit together; before them, so it outlives them.
  mutable TDiskWriteLedger m_diskWrites;
  mutable bool m_madeCamera = false;
  // Before the cameras: it outlives their scenes, and ends by syncing them.
  std::unique_ptr<TSceneSyncer> m_syncer;
  std::vector<std::unique_ptr<TIPCam2>> m_cameras;
};

}  // namespace norvista
