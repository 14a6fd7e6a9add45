#include "recorder/app/player/core/FrameLoader.h"

#include <utility>

#include "recorder/app/player/core/PlayerRules.h"

namespace norvista::player {

TFrameLoader::TFrameLoader(archive::TCameraSource source, TFormatSettings fs, TFrameReady onFrame, TScanReady onScan)
    : m_source(std::move(source)),
      m_fs(std::move(fs)),
      m_onFrame(std::move(onFrame)),
      m_onScan(std::move(onScan)),
      m_thread([this](std::stop_token stop) { Run(std::move(stop)); }) {}

TFrameLoader::~TFrameLoader() {
  m_thread.request_stop();
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

std::uint64_t TFrameLoader::ShowAt(TDateTime t) {
  std::lock_guard lock(m_mutex);
  m_request = TRequest{true, ++m_lastId, TLoadKind::ShowAt, t, 0};
  m_wake.notify_one();
  return m_lastId;
}

std::uint64_t TFrameLoader::Step(std::int64_t delta, TDateTime t) {
  std::lock_guard lock(m_mutex);
  // Steps not begun yet add up: each press of the key counts.
  if (m_request.pending && m_request.kind == TLoadKind::Step) delta += m_request.delta;
  m_request = TRequest{true, ++m_lastId, TLoadKind::Step, t, delta};
  m_wake.notify_one();
  return m_lastId;
}

void TFrameLoader::Rescan() {
  std::lock_guard lock(m_mutex);
  m_scanWanted = true;
  m_wake.notify_one();
}

void TFrameLoader::Run(std::stop_token stop) {
  try {
    m_archive = std::make_unique<archive::TCameraArchive>(m_source, m_fs);
    // The player shows JPEG scenes; the archive lists H.264/H.265 scenes
    // apart (VideoScenes()), so they are left out here until it plays them.
    if (m_onScan) m_onScan(m_archive->Scenes());
    while (!stop.stop_requested()) {
      TRequest request;
      bool scan = false;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, stop, [this] { return m_request.pending || m_scanWanted; });
        if (stop.stop_requested()) return;
        scan = std::exchange(m_scanWanted, false);
        request = std::exchange(m_request, TRequest{});
      }
      if (scan) Scan();
      if (request.pending && m_onFrame) m_onFrame(Answer(request));
    }
  } catch (...) {
    // A failure (memory) ends the loader's work; the window keeps what it
    // shows and nothing crosses the thread.
  }
}

void TFrameLoader::Scan() {
  m_archive->Rescan();
  // The opened scenes were let go: positions now count in the new listing.
  m_pos = {};
  m_decoded = {};
  if (m_onScan) m_onScan(m_archive->Scenes());
}

archive::TFramePos TFrameLoader::Resolve(const TRequest& request) {
  if (request.kind == TLoadKind::ShowAt) {
    archive::TFramePos pos = ChooseFrame(*m_archive, request.time);
    // Frames of one millisecond: the one already shown stays, so stepping
    // back over them is not undone by the clock following the step.
    if (pos.Valid() && m_pos.Valid() && m_archive->TimeOf(pos) == m_archive->TimeOf(m_pos)) pos = m_pos;
    return pos;
  }
  archive::TFramePos from = m_pos;
  std::int64_t delta = request.delta;
  if (!from.Valid()) {
    // From a gap the first step lands on the neighbouring frame.
    from = delta > 0 ? m_archive->FrameAtOrAfter(request.time) : m_archive->FrameAtOrBefore(request.time);
    if (!from.Valid()) return {};
    delta += delta > 0 ? -1 : 1;
  }
  const archive::TFramePos to = delta == 0 ? from : m_archive->Step(from, delta);
  return to.Valid() ? to : from;
}

TLoadedFrame TFrameLoader::Answer(const TRequest& request) {
  TLoadedFrame out;
  out.id = request.id;
  out.kind = request.kind;
  const archive::TFramePos pos = Resolve(request);
  m_pos = pos;
  if (!pos.Valid()) {
    m_decoded = {};
    out.status = TLoadStatus::NoRecording;
    return out;
  }
  out.pos = pos;
  out.time = m_archive->TimeOf(pos);
  if (pos == m_decoded) {
    out.status = TLoadStatus::Same;
    return out;
  }
  archive::TArchiveFrame frame;
  if (!m_archive->ReadFrame(pos, frame, out.error)) {
    m_decoded = {};
    out.status = TLoadStatus::Failed;
    return out;
  }
  out.metadata = frame.metadata;
  auto picture = std::make_unique<TCamImage>();
  const std::string jpeg = frame.CameraJpeg();
  if (!picture->Decode(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size())) {
    m_decoded = {};
    out.status = TLoadStatus::Failed;
    out.error = "JPEG";
    return out;
  }
  // Orientation 3: the camera was turned half round when it recorded.
  if (frame.metadata.orientation == 3) {
    picture->MirrorLeftRight();
    picture->MirrorTopBottom();
  }
  m_decoded = pos;
  out.status = TLoadStatus::Frame;
  out.picture = std::move(picture);
  return out;
}

}  // namespace norvista::player
