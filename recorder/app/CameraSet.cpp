/*
 * Holds the cameras as owning pointers and routes every addition and removal through Append and
 * Remove, which call the optional OnAdding/OnAdded/OnRemoving/OnRemoved hooks around the change.
 * NewCamera wires each camera to the shared joystick, disk-write ledger and scene syncer; once a
 * camera has been made, the sync period is frozen. LoadAll, the autostart step and the two
 * shutdown passes are built on these.
 */
#include "recorder/app/CameraSet.h"

#include <filesystem>
#include <system_error>

#include "common/CameraFiles.h"
#include "common/FilesUtils.h"

namespace norvista {

TCameraSet::TCameraSet(std::string programFolder, const TClock& clock, const TClock* waitClock)
    : m_programFolder(std::move(programFolder)), m_clock(clock), m_waitClock(waitClock) {
  SetSyncSeconds(kDefaultSyncSeconds);
}

void TCameraSet::SetSyncSeconds(int seconds) {
  // Ignored once any camera has been made, because each camera holds the syncer's raw pointer and
  // replacing the syncer would leave that pointer dangling.
  if (m_madeCamera) return;
  m_syncer.reset();
  // Zero or a negative value leaves no syncer, and new cameras then get a null one.
  if (seconds > 0) m_syncer = std::make_unique<TSceneSyncer>(std::chrono::seconds(seconds));
}

TCameraSet::~TCameraSet() {
  OnAdding = nullptr;
  OnAdded = nullptr;
  OnRemoving = nullptr;
  OnRemoved = nullptr;
  while (!m_cameras.empty()) m_cameras.erase(m_cameras.begin());
}

std::string TCameraSet::CameraFolder() const { return m_programFolder + "/" + kCameraFolder; }

std::string TCameraSet::CameraFile(std::string_view camName) const {
  return CameraFolder() + "/" + std::string(camName) + kCameraFileExt;
}

std::string TCameraSet::LoadedCameraFile(std::string_view camName) const {
  return norvista::LoadedCameraFile(m_programFolder, camName);
}

std::unique_ptr<TIPCam2> TCameraSet::NewCamera() const {
  auto camera = std::make_unique<TIPCam2>(m_programFolder, m_clock, m_waitClock);
  camera->SetJoystick(m_joystick);
  camera->SetDiskWriteLedger(&m_diskWrites);
  // Before the camera can record.
  camera->RecordingControl().SetSceneSyncer(m_syncer.get());
  // Set even if the camera is never appended; from here on SetSyncSeconds does nothing.
  m_madeCamera = true;
  return camera;
}

void TCameraSet::SetJoystick(TJoystickSource* joystick) {
  m_joystick = joystick;
  for (auto& camera : m_cameras) camera->SetJoystick(joystick);
}

std::vector<std::string> TCameraSet::CameraFiles() const { return CameraSettingsFiles(m_programFolder); }

int TCameraSet::LoadAll(const TLoadHooks& hooks) {
  int added = 0;
  for (const std::string& path : CameraFiles()) {
    if (hooks.beforeEach) hooks.beforeEach();
    // Checked after beforeEach, which lets the window keep answering and so may see the shutdown
    // begin. The break leaves the remaining files unloaded.
    if (m_closing) break;
    auto camera = NewCamera();
    const TStatus status = camera->LoadFromFile(path);
    // A failed load still goes on to prepare, maybe connect, and add the camera.
    if (!status.ok() && hooks.loadError) hooks.loadError(path, status);
    if (hooks.prepare) hooks.prepare(*camera);
    // Connect comes before Append, so the camera is already connecting when OnAdded runs.
    if (camera->Autostart()) camera->Connect();
    Append(std::move(camera));
    ++added;
  }
  return added;
}

TIPCam2* TCameraSet::Find(std::string_view camName) {
  for (auto& camera : m_cameras)
    if (camera->CamName() == camName) return camera.get();
  return nullptr;
}

int TCameraSet::IndexOf(const TIPCam2& camera) const {
  for (std::size_t i = 0; i < m_cameras.size(); ++i)
    if (m_cameras[i].get() == &camera) return static_cast<int>(i);
  return -1;
}

int TCameraSet::Append(std::unique_ptr<TIPCam2> camera) {
  const int index = Count();
  // Both hooks get the index before the push, e.g. 3 for a set of three cameras.
  if (OnAdding) OnAdding(index);
  m_cameras.push_back(std::move(camera));
  if (OnAdded) OnAdded(index, *m_cameras.back());
  return index;
}

void TCameraSet::Remove(int index) {
  // Out-of-range indexes are ignored without calling any hook.
  if (index < 0 || index >= Count()) return;
  if (OnRemoving) OnRemoving(index, Camera(index));
  // Out of the list first, so handlers that run while it is destroyed see
  // the list without it.
  std::unique_ptr<TIPCam2> camera = std::move(m_cameras[static_cast<std::size_t>(index)]);
  m_cameras.erase(m_cameras.begin() + index);
  camera.reset();
  if (OnRemoved) OnRemoved(index);
}

bool TCameraSet::WantsAutoConnect(TIPCam2& camera) {
  return camera.Autostart() && !camera.IsConnected() && !camera.IsConnecting() &&
         camera.Sheduler().CurrentJob() != jtDisconnect;
}

void TCameraSet::AutoConnectStep() {
  if (m_closing) return;
  for (auto& camera : m_cameras)
    if (WantsAutoConnect(*camera)) camera->Connect();
}

void TCameraSet::RequestStopAll() {
  for (auto& camera : m_cameras) camera->RequestStop();
}

void TCameraSet::RemoveAll(const std::function<void()>& afterEach) {
  while (!m_cameras.empty()) {
    // Always index 0, since each Remove shifts the remaining cameras down.
    Remove(0);
    if (afterEach) afterEach();
  }
}

}  // namespace norvista
