#include "recorder/web/WebHub.h"

namespace norvista::web {

void TWebHub::SetCameras(std::vector<TWebCameraState> cameras) {
  const std::lock_guard lock(m_mutex);
  m_cameras = std::move(cameras);
  ++m_statusVersion;
  if (m_listener) m_listener(TNews::Status, {});
}

std::vector<TWebCameraState> TWebHub::Cameras() const {
  const std::lock_guard lock(m_mutex);
  return m_cameras;
}

bool TWebHub::FindCamera(const std::string& name, TWebCameraState& out) const {
  const std::lock_guard lock(m_mutex);
  for (const auto& cam : m_cameras)
    if (cam.name == name) {
      out = cam;
      return true;
    }
  return false;
}

std::uint64_t TWebHub::StatusVersion() const {
  const std::lock_guard lock(m_mutex);
  return m_statusVersion;
}

void TWebHub::PublishFrame(const std::string& camera, const std::uint8_t* jpeg, std::size_t size) {
  if (jpeg == nullptr || size == 0) return;
  std::unique_lock lock(m_mutex);
  const auto it = m_frames.find(camera);
  if (it == m_frames.end() || it->second.viewers == 0) return;
  const std::uint64_t seq = ++it->second.seq;
  lock.unlock();
  // The copy is made without the lock, so readers never wait for it.
  auto frame = std::make_shared<TWebFrame>();
  frame->seq = seq;
  frame->jpeg.assign(reinterpret_cast<const char*>(jpeg), size);
  lock.lock();
  auto& entry = m_frames[camera];
  // The last viewer may have gone while the copy was made.
  if (entry.viewers > 0 && (!entry.latest || entry.latest->seq < seq)) entry.latest = std::move(frame);
  if (m_listener) m_listener(TNews::Frame, camera);
}

std::shared_ptr<const TWebFrame> TWebHub::LatestFrame(const std::string& camera) const {
  const std::lock_guard lock(m_mutex);
  const auto it = m_frames.find(camera);
  return it == m_frames.end() ? nullptr : it->second.latest;
}

void TWebHub::AddViewer(const std::string& camera) {
  const std::lock_guard lock(m_mutex);
  ++m_frames[camera].viewers;
}

void TWebHub::RemoveViewer(const std::string& camera) {
  const std::lock_guard lock(m_mutex);
  const auto it = m_frames.find(camera);
  if (it == m_frames.end()) return;
  // The last frame stays while nobody watches only until the next viewer's
  // first frame: an old picture must not pass for a live one.
  if (--it->second.viewers <= 0) {
    it->second.viewers = 0;
    it->second.latest.reset();
  }
}

void TWebHub::SetListener(TListener listener) {
  const std::lock_guard lock(m_mutex);
  m_listener = std::move(listener);
}

}  // namespace norvista::web
