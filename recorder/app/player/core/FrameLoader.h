// One camera's archive read and decoded for the player on a thread of its
// own, so the window only shows finished pictures.
//
// Requests do not queue: a new request replaces one not yet begun (the
// latest wins; frame steps not yet begun add up), so a loader busy with a
// large frame never falls behind the clock. Each request is answered, on the
// loader's thread, with the frame chosen for it: a new picture (decoded and
// turned as recorded), the same frame as the last answer (not decoded
// again), or a gap. The listing of the camera's scenes is read here too and
// handed over by its own callback, once when the loader starts and after
// each Rescan.
//
// Thread: the loader's own (std::jthread), created at construction and
// joined by the destructor, which stops it between two requests. Owns its
// archive object (one per thread) and the pictures until they are handed
// over. Its public methods are called from one thread (the player window's).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/DateTime.h"
#include "recorder/archive/Archive.h"
#include "recorder/image/CamImage.h"

namespace norvista::player {

enum class TLoadKind { ShowAt, Step };
enum class TLoadStatus {
  Frame,        // a new picture
  Same,         // the frame of the last answer, still shown
  NoRecording,  // a gap: nothing recorded at the time
  Failed        // the frame could not be read or decoded
};

struct TLoadedFrame {
  std::uint64_t id = 0;
  TLoadKind kind = TLoadKind::ShowAt;
  TLoadStatus status = TLoadStatus::NoRecording;
  archive::TFramePos pos;
  TDateTime time = 0;
  archive::TFrameMetadata metadata;
  std::unique_ptr<TCamImage> picture;  // with Frame only
  std::string error;
};

class TFrameLoader {
 public:
  // Both run on the loader's thread.
  using TFrameReady = std::function<void(TLoadedFrame&&)>;
  using TScanReady = std::function<void(std::vector<archive::TSceneEntry>)>;

  TFrameLoader(archive::TCameraSource source, TFormatSettings fs, TFrameReady onFrame, TScanReady onScan);
  ~TFrameLoader();
  TFrameLoader(const TFrameLoader&) = delete;
  TFrameLoader& operator=(const TFrameLoader&) = delete;

  const archive::TCameraSource& Source() const { return m_source; }

  // The frame shown at `t` (see ChooseFrame). Answers carry the returned id.
  std::uint64_t ShowAt(TDateTime t);
  // `delta` frames on or back from the frame last answered; from `t` when
  // that was a gap. Past either end of the archive the frame stays.
  std::uint64_t Step(std::int64_t delta, TDateTime t);
  // Lists the camera's folder again; the listing goes to `onScan`.
  void Rescan();

 private:
  struct TRequest {
    bool pending = false;
    std::uint64_t id = 0;
    TLoadKind kind = TLoadKind::ShowAt;
    TDateTime time = 0;
    std::int64_t delta = 0;
  };

  void Run(std::stop_token stop);
  void Scan();
  TLoadedFrame Answer(const TRequest& request);
  archive::TFramePos Resolve(const TRequest& request);

  const archive::TCameraSource m_source;
  const TFormatSettings m_fs;
  TFrameReady m_onFrame;
  TScanReady m_onScan;

  std::mutex m_mutex;
  std::condition_variable_any m_wake;
  TRequest m_request;         // guarded by m_mutex
  bool m_scanWanted = false;  // guarded by m_mutex
  std::uint64_t m_lastId = 0;

  // The loader thread's own; made there, since making it lists the folder.
  std::unique_ptr<archive::TCameraArchive> m_archive;
  archive::TFramePos m_pos;      // the frame of the last answer
  archive::TFramePos m_decoded;  // the frame whose picture was last handed over

  std::jthread m_thread;  // last: started when everything else is there
};

}  // namespace norvista::player
