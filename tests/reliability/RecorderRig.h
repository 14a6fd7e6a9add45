// What the reliability tests share: the recorder program as a child process
// on a program folder of its own, fake cameras on fixed loopback ports that a
// test takes down and brings back with another behaviour, the recorder's
// resources as /proc shows them, and the scenes a camera left, checked frame
// by frame against the pictures its fake camera served.
//
// Test thread only. A TRecorder owns its child process (ended by its own id
// when the object goes); a TFakeSlot owns its fake camera.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "recorder/media/Codec.h"
#include "tests/support/ChildProcess.h"
#include "tools/fakecam/FakeCamera.h"
#include "tools/fakertsp/FakeRtspCamera.h"

namespace norvista::testing {

// What a process holds at one moment.
struct TProcessSample {
  int fds = 0;
  int threads = 0;
  std::int64_t rssKiB = 0;
  double cpuSeconds = 0;  // user and system time so far
};
// False when the process is gone.
bool SampleProcess(pid_t pid, TProcessSample& out);

// A fake camera on one port for the whole test, below the range the system
// hands out to outgoing connections, so no connection of the recorder can
// take the port while the camera is down.
class TFakeSlot {
 public:
  TFakeSlot() = default;
  ~TFakeSlot() { Stop(); }
  TFakeSlot(const TFakeSlot&) = delete;
  TFakeSlot& operator=(const TFakeSlot&) = delete;

  // Starts a camera with `config` on the slot's port (the first start picks
  // the port), replacing the one that runs.
  bool Start(TFakeCameraConfig config);
  // Takes the camera down: the port refuses connections until Start().
  void Stop();
  bool Running() const { return m_camera != nullptr; }
  TFakeCamera& Camera() { return *m_camera; }
  std::uint16_t Port() const { return m_port; }

 private:
  std::uint16_t m_port = 0;
  std::unique_ptr<TFakeCamera> m_camera;
};

// The same for a fake RTSP camera.
class TRtspSlot {
 public:
  TRtspSlot() = default;
  ~TRtspSlot() { Stop(); }
  TRtspSlot(const TRtspSlot&) = delete;
  TRtspSlot& operator=(const TRtspSlot&) = delete;

  bool Start(TFakeRtspConfig config);
  void Stop();
  bool Running() const { return m_camera != nullptr; }
  TFakeRtspCamera& Camera() { return *m_camera; }
  std::uint16_t Port() const { return m_port; }

 private:
  std::uint16_t m_port = 0;
  std::unique_ptr<TFakeRtspCamera> m_camera;
};

// A healthy RTSP camera: a small clip of fine detail (made by ffmpeg once
// per test process) in a loop, a keyframe every 10 frames, in real time.
// Its clip is empty when ffmpeg could not make it.
TFakeRtspConfig HealthyRtspCamera(TCodec codec = TCodec::H264, double fps = 10);

// A healthy camera as the tests use it: small pictures, a long loop of
// distinct frames (so a lost frame shows), a steady rate.
TFakeCameraConfig HealthyCamera(TFakeStreamMode mode = TFakeStreamMode::Multipart, double fps = 10);

// One camera settings file, written the way the program writes them.
struct TCamSetup {
  TCamSetup(std::string camName, std::uint16_t camPort, std::string folder = {})
      : name(std::move(camName)), port(camPort), recordDir(std::move(folder)) {}
  std::string name;
  std::uint16_t port = 0;
  std::string recordDir;  // empty: "storage" below the program folder
  bool useMinDiskFreeSpace = false;
  std::int64_t minDiskFreeSpace = 1048576;
  bool useMaxCameraUsedDiskSpace = false;
  std::int64_t maxCameraUsedDiskSpace = 524288000;
  std::int64_t maxSceneSize = 0;  // 0: the camera's default
  // An RTSP camera (path "/stream") instead of an HTTP one.
  bool rtsp = false;
  bool udp = false;
  int imageTimeOutMs = 0;  // 0: the camera's default
};
void WriteCamFile(const std::string& home, const TCamSetup& setup);

// The latest statistics line of one camera.
struct TCamStats {
  std::string state;
  std::int64_t frames = 0;
  std::int64_t dropped = 0;
  std::int64_t bad = 0;
  std::int64_t recorded = 0;
  std::int64_t disk = 0;
};

// `norvista --headless --home HOME --stats 1` as a child process.
class TRecorder {
 public:
  explicit TRecorder(std::string home);
  ~TRecorder();
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  bool Start();
  pid_t Pid() const { return m_child ? m_child->Pid() : -1; }
  // True while the process runs (it is not reaped by asking).
  bool Running() const;
  // SIGKILL and reap.
  void Kill();
  // SIGTERM; true when the program ended by itself with status 0 in time.
  bool Stop(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // What the program printed so far, read anew.
  std::string Output();
  // False while the camera has no statistics line yet.
  bool Stats(const std::string& cam, TCamStats& out);
  // The codes of the "NAME: error CODE ..." lines printed so far.
  std::vector<int> ErrorCodes(const std::string& cam);

 private:
  void Refresh();

  std::string m_home;
  std::string m_outFile;
  int m_starts = 0;
  std::unique_ptr<TChildProcess> m_child;
  std::size_t m_read = 0;
  std::string m_partial;
  std::map<std::string, TCamStats> m_stats;
  std::map<std::string, std::vector<int>> m_errors;
};

// The camera's log files, joined in date order, as UTF-8.
std::string CameraLog(const std::string& home, const std::string& cam);
int CountOccurrences(const std::string& text, const std::string& what);

// Every scene of a camera folder, oldest first, checked: each passes the
// inspector's verify, and each indexed frame is looked up among the fake
// camera's pictures.
struct TSceneAudit {
  int scenes = 0;
  std::int64_t frames = 0;
  // Complete frames found after a scene's last indexed one (a frame written
  // whose index record was not).
  std::int64_t unindexedFrames = 0;
  std::int64_t mostUnindexedInAScene = 0;
  // Per scene, the loop number of every frame (-1: not a picture of the loop).
  std::vector<std::vector<int>> ids;
  std::vector<std::string> dataFiles;
  std::vector<std::string> problems;
};
// Only scenes whose data file path sorts after `after`, when it is given.
TSceneAudit AuditScenes(const std::string& cameraFolder, const std::vector<std::string>& loop,
                        const std::string& after = {});
// Every H.264/H.265 scene of a camera folder, oldest first, checked: each
// passes the inspector's verify, keyframes included, and the bytes after
// its last index record are at most one record (the frame being written
// when the process ended). Only scenes after `after`, when it is given.
struct TVideoAudit {
  int scenes = 0;
  std::int64_t frames = 0;
  std::int64_t keyframes = 0;
  // Records found in the data after the last indexed one, whole or not.
  std::int64_t mostUnindexedInAScene = 0;
  std::vector<std::string> dataFiles;
  std::vector<std::string> problems;
};
TVideoAudit AuditVideoScenes(const std::string& cameraFolder, const std::string& after = {});

// How a run of loop numbers follows the loop: frames skipped forward (a
// frame the recorder dropped or lost), and frames out of order (repeated,
// going back, or not a picture of the loop).
struct TFrameOrder {
  std::int64_t skipped = 0;
  int outOfOrder = 0;
};
TFrameOrder CheckOrder(const std::vector<int>& ids, int loopSize);

}  // namespace norvista::testing
