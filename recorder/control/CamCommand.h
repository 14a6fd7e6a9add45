// The camera's command sender: pan, tilt, zoom, preset, focus, iris,
// day/night, relay and restart commands reach a camera as plain HTTP GET
// requests to URLs from the camera's settings. The sender queues those URLs
// and a thread of its own sends them one at a time: parse the URL, connect
// (at most five seconds), write one request, close without reading the
// answer. Nothing is reported back, whatever happens: a command that cannot
// be parsed, resolved, connected or written just ends, and the next one goes.
//
// A URL holding a control byte (below 32, or 127) is refused when queued: a
// CR or LF would otherwise add header lines of the URL's choosing.
//
// Threads: the owner (the camera, on the user-interface thread) constructs
// it, which starts the thread, calls AddCommand and ClearCommands, and
// destroys it. The thread takes the command in hand out of the queue before
// sending it, so AddCommand and ClearCommands never wait for a camera that is
// slow to answer (the user-interface thread carries every camera's frames);
// ClearCommands drops what is still queued, not the command in hand. The
// destructor asks the thread to stop first: a name lookup or a connect in
// progress gives up at once (the lookup runs on a thread of its own, see
// THostLookup), a request already connected is still written.
//
// The queue is bounded: behind a camera whose connects stall, joystick
// repeats would otherwise pile up and reach it long after the user let go.
// A full queue first drops the oldest repeat of the command being queued,
// else the oldest command queued again later, else the oldest one, so the
// newest of each command (a stop among them) stays. The camera clears the
// queue when it disconnects.
//
// Owns its thread, its queue and the socket of the command in hand. The
// clock (which times the connect limit) must outlive it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/Clock.h"
#include "common/HostLookup.h"
#include "common/ThreadAnnotations.h"

namespace norvista {

// One queued command.
struct TCommandData {
  std::string url;
};

// The parts of a command URL the request is made of.
struct TCommandUrl {
  std::string scheme = "http";
  std::string userName;
  std::string password;
  std::string host;
  std::string portText = "80";
  std::string pathWithoutQuery;  // begins with "/"
  std::string query;             // after the first "?", without it
};

class TCamCommand {
 public:
  static constexpr std::int64_t kConnectTimeoutMs = 5000;
  // How often a pending connect looks at the stop request and the clock.
  static constexpr int kConnectStepMs = 50;
  // The turn after each command, and the pauses after a request and after
  // each command. An idle sender sleeps until a command comes.
  static constexpr std::int64_t kPauseMs = 100;
  // Commands waiting per camera, not counting the one in hand: room for a
  // quick run of gestures, each a command and its stop, but not for the
  // joystick's repeats piling up behind a camera that does not answer.
  static constexpr std::size_t kMaxQueued = 32;

  // Starts the thread; `clock` times the connect limit, `lookup` looks host
  // names up (the system's lookup unless given).
  explicit TCamCommand(const TClock& clock, THostLookup lookup = {});
  ~TCamCommand();
  TCamCommand(const TCamCommand&) = delete;
  TCamCommand& operator=(const TCamCommand&) = delete;

  // Appends `url` to the queue, making room in a full one (see above). An
  // empty URL is ignored; a URL holding a control byte is refused. True when
  // queued.
  bool AddCommand(std::string_view url);
  // Drops every queued command (not the one in hand).
  void ClearCommands();
  // The queued commands, oldest first (not the one in hand).
  std::vector<std::string> Queued();

  // False when `url` holds a byte below 32 or the byte 127.
  static bool SafeUrl(std::string_view url);
  // Splits a command URL. Nullopt only for a bracketed host without its "]".
  static std::optional<TCommandUrl> ParseUrl(std::string_view url);
  // The port text as a port number; nullopt unless it is 1..65535 in plain
  // decimal digits.
  static std::optional<std::uint16_t> ParsePort(std::string_view portText);
  // The request bytes (Windows-1251) for a parsed URL and its port; nullopt
  // when any part holds a control byte.
  static std::optional<std::string> BuildRequest(const TCommandUrl& url, std::uint16_t port);

 private:
  void Run(std::stop_token stop);
  void ProcessOne(std::stop_token stop);
  // Sends one command; every failure just ends it.
  void Send(const std::string& url, std::stop_token stop);
  // Waits `ms` of real time; false when stopped.
  static bool Pause(std::int64_t ms, std::stop_token stop);

  const TClock& m_clock;
  const THostLookup m_lookup;
  TMutex m_queueMutex;
  std::deque<TCommandData> m_queue GUARDED_BY(m_queueMutex);
  // Wakes the idle thread when a command comes.
  std::condition_variable_any m_queueFilled;
  std::jthread m_thread;  // last: starts after everything it uses exists
};

}  // namespace norvista
