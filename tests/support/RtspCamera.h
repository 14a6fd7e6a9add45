// GStreamer's RTSP server (tests/support/rtsp_server.py under the system's
// python3, which has gi) as a live camera on loopback: H.264 or H.265 test
// pictures, a set keyframe spacing, TCP or UDP, Digest login. Started by the
// test, ended by its own process id when the object goes.
#pragma once

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

namespace norvista::testing {

class TRtspCamera {
 public:
  // `args` are the script's options (--codec, --gop, --transport, --user,
  // --password, --width, --height, --fps, --path, --inband).
  TRtspCamera(const TTempHome& home, std::vector<std::string> args);

  // Waits until the server listens; its port, or 0.
  int Port();
  // No more packets from now on; the session stays open.
  bool Stall();
  std::string Log() const;

 private:
  std::string m_log;
  TChildProcess m_process;
  int m_port = 0;
};

}  // namespace norvista::testing
