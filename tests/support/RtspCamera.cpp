/*
 * Runs the RTSP server script under python3 with its output in a log file inside the test's home,
 * and learns the server's state from that log. Port waits up to 30 s for a "PORT " line and caches
 * the number. Stall sends SIGUSR1 and waits for "STALLED" to appear.
 */
#include "tests/support/RtspCamera.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <utility>

#include "tests/support/WaitFor.h"

namespace norvista::testing {

namespace {

std::vector<std::string> Command(std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/python3", NORVISTA_RTSP_CAMERA_SCRIPT});
  return args;
}

}  // namespace

TRtspCamera::TRtspCamera(const TTempHome& home, std::vector<std::string> args)
    : m_log(home / ("rtsp-camera-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".log")),
      m_process(Command(std::move(args)), m_log) {}

int TRtspCamera::Port() {
  using namespace std::chrono_literals;
  if (m_port == 0) {
    WaitFor([&] { return Log().find("PORT ") != std::string::npos || m_process.Exited(); }, 30s);
    const std::string log = Log();
    const std::size_t at = log.find("PORT ");
    // atoi reads the digits after "PORT ". Without that line the port stays 0, so a later call
    // waits again.
    if (at != std::string::npos) m_port = std::atoi(log.c_str() + at + 5);
  }
  return m_port;
}

bool TRtspCamera::Stall() {
  kill(m_process.Pid(), SIGUSR1);
  return WaitFor([&] { return Log().find("STALLED") != std::string::npos; });
}

std::string TRtspCamera::Log() const { return ReadWholeFile(m_log); }

}  // namespace norvista::testing
