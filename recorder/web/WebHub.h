// What the web server shows of the recorder, handed over between threads:
// the cameras' state as the main window shows it (set by the user-interface
// thread once a second) and each camera's latest frame, the camera's JPEG as
// received. A frame is copied once into a shared, immutable block; every
// viewer writes from that same block and keeps it alive only while its
// write lasts, and a newer frame simply replaces the latest one, so a viewer
// who is still writing an older frame skips those in between.
//
// Thread-safe: the user-interface thread publishes, the server's network
// thread reads. The listener is called on the publishing thread, with the
// hub's lock held; it must only hand the news on (the server posts it to its
// own thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvista::web {

struct TWebCameraState {
  std::string name;
  std::string settingsFile;  // where its archive is found; never served
  std::string address;       // host:port as the camera list shows it
  std::string connection;    // "Подключено", "Отключено", "Соединение..."
  std::string fps;
  std::string recording;  // "Запись", "Нет", ...
  std::string motion;
  std::string disk;
  bool connected = false;
};

struct TWebFrame {
  std::uint64_t seq = 0;  // counts up per camera, from 1
  std::string jpeg;
};

class TWebHub {
 public:
  enum class TNews { Status, Frame };
  using TListener = std::function<void(TNews news, const std::string& camera)>;

  void SetCameras(std::vector<TWebCameraState> cameras);
  std::vector<TWebCameraState> Cameras() const;
  // False when no camera has that name; `out` untouched then.
  bool FindCamera(const std::string& name, TWebCameraState& out) const;
  std::uint64_t StatusVersion() const;

  // Copies the frame only while somebody watches the camera.
  void PublishFrame(const std::string& camera, const std::uint8_t* jpeg, std::size_t size);
  // Null before the first frame published while watched.
  std::shared_ptr<const TWebFrame> LatestFrame(const std::string& camera) const;
  // Viewers of a camera; frames are kept only while there is one.
  void AddViewer(const std::string& camera);
  void RemoveViewer(const std::string& camera);

  void SetListener(TListener listener);

 private:
  struct TCameraFrames {
    int viewers = 0;
    std::uint64_t seq = 0;
    std::shared_ptr<const TWebFrame> latest;
  };
  mutable std::mutex m_mutex;
  std::vector<TWebCameraState> m_cameras;
  std::uint64_t m_statusVersion = 0;
  std::map<std::string, TCameraFrames> m_frames;
  TListener m_listener;
};

}  // namespace norvista::web
