// The built-in demo camera: a fake network camera in this process (a
// multipart stream, 640x480, 25 frames a second on 127.0.0.1) and its
// settings file in the program folder, so the recorder can be tried without
// hardware.
//
// Threads: Start() and the destructor on the thread that owns the object
// (main's); the fake camera serves on its own threads. Owns the fake camera.
#pragma once

#include <memory>
#include <string>

#include "common/Clock.h"
#include "common/Status.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista {

class TDemoCamera {
 public:
  static constexpr const char* kCamName = "Demo";

  TDemoCamera();
  ~TDemoCamera();
  TDemoCamera(const TDemoCamera&) = delete;
  TDemoCamera& operator=(const TDemoCamera&) = delete;

  // Starts the fake camera on a free port of 127.0.0.1.
  TStatus Start();
  std::uint16_t Port() const { return m_fake->Port(); }

  // Writes the demo camera's settings file into the program folder's camera
  // folder when there is none: autostart, logging, recording with motion
  // detection. An existing file keeps the user's settings; only its host and
  // port follow the fake camera, whose port changes from run to run. Returns
  // the file's path.
  std::string WriteCamFile(const std::string& programFolder, const TClock& clock) const;

 private:
  std::unique_ptr<TFakeCamera> m_fake;
};

// What --demo does before the program runs: starts the demo camera, writes
// its settings file below `programFolder` and says where on standard output.
// Null (after a message on standard error) when the camera did not start.
std::unique_ptr<TDemoCamera> StartDemoCamera(const std::string& programFolder, const TClock& clock);

}  // namespace norvista
