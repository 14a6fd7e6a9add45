// Top-level X11 windows found by their title, and the test whether a
// window's program still answers: it is sent a _NET_WM_PING and must send it
// back to the root window within a bound. Plain xcb, one connection kept
// open and made again when the X server went away.
//
// A top-level window is a child of a root window, or, under a window manager
// that puts frames around windows, the client window inside a frame (the
// one carrying WM_STATE). Its title is _NET_WM_NAME (UTF-8) or, when that is
// missing, WM_NAME; it must match exactly, letter case included. The
// topmost match wins.
//
// One thread at a time (the watchdog's user-interface thread). Owns its
// connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct xcb_connection_t;

namespace norvista {

class TX11Windows {
 public:
  enum class TPing {
    Answered,      // the ping came back in time
    NoAnswer,      // it did not: the program is hung
    NotSupported,  // the window does not take pings; it cannot be asked
    Gone,          // no such window, or no X server
  };

  // `display` as in $DISPLAY (":1"); empty: the DISPLAY variable.
  explicit TX11Windows(std::string display = {});
  ~TX11Windows();
  TX11Windows(const TX11Windows&) = delete;
  TX11Windows& operator=(const TX11Windows&) = delete;

  // The topmost top-level window with exactly this title; 0 when there is
  // none, the title is empty, or the X server cannot be reached.
  std::uint32_t FindWindow(std::string_view title);
  // Pings the window and waits up to `timeoutMs` for the answer.
  TPing Ping(std::uint32_t window, int timeoutMs);
  // The title the window shows (empty when it has none or is gone).
  std::string Title(std::uint32_t window);

 private:
  bool Connect();
  void Disconnect();

  std::string m_display;
  xcb_connection_t* m_connection = nullptr;
  std::uint32_t m_pingSerial = 0;
  // Atoms of this connection.
  std::uint32_t m_utf8String = 0;
  std::uint32_t m_netWmName = 0;
  std::uint32_t m_wmProtocols = 0;
  std::uint32_t m_netWmPing = 0;
  std::uint32_t m_wmState = 0;
};

}  // namespace norvista
