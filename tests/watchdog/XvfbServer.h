// A private X server for one test program: Xvfb on a display number it
// picks itself (-displayfd), no TCP, ended by its own process id when the
// object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace norvista::testing {

class TXvfbServer {
 public:
  TXvfbServer();
  ~TXvfbServer();
  TXvfbServer(const TXvfbServer&) = delete;
  TXvfbServer& operator=(const TXvfbServer&) = delete;

  // True when Xvfb can be found in PATH.
  static bool Available();

  bool Running() const { return !m_display.empty(); }
  // ":N"; empty when the server did not come up.
  const std::string& Display() const { return m_display; }
  // Why it did not come up.
  const std::string& Error() const { return m_error; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
  std::string m_error;
};

}  // namespace norvista::testing
