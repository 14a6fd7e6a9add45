// A stand-in for a network camera: an HTTP server on 127.0.0.1 that serves a
// multipart Motion-JPEG stream or one JPEG per request, in the forms real
// cameras use and with the faults they show, so the stream reader can be
// tested, demonstrated and measured without hardware.
//
// Every accepted connection gets a thread of its own: it reads the request
// head (kept in the request log), checks Basic authorisation when a user name
// is set, and answers as the configuration says. Frames are made once at
// Start() and paced with the steady clock. Nothing blocks for long: every wait
// is a poll with a short time-out or a wait that Stop() wakes, so Stop()
// returns promptly even while clients are connected or stalled.
//
// Start(), Stop() and the destructor are for the owner's thread; the counters,
// the request log and the waits may be called from any thread. The camera owns
// its listening socket, its connection sockets and all its threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/Status.h"
#include "common/UniqueFd.h"

namespace norvista {

enum class TFakeStreamMode {
  Multipart,  // one response, a part per frame, until the client goes
  Single,     // one picture per request, then the camera closes
};

// How a single picture announces its length.
enum class TFakeLengthForm {
  Header,   // "Content-Length: 1234"
  None,     // no length: the body ends when the camera closes
  NoBlank,  // "Content-Length:1234", which a reader must take as no length
};

// Faults on demand. Counts of parts and frames start at 1; "every N" means
// frames N, 2N, 3N... of a connection (of the whole camera for single
// pictures). Zero or a negative value switches a fault off.
struct TFakeCameraFaults {
  // A status outside 200..299 answers with that status and a small page and
  // closes (3xx with a Location back to this camera); 2xx values other than
  // 200 only change the status line of a normal answer.
  int status = 200;
  // "200 OK" with a text/html page instead of pictures, then a close.
  bool html = false;
  // That many bytes of binary garbage instead of any response, then a close.
  std::size_t garbageBytes = 0;
  // Every Nth part or picture is announced as image/jpeg but holds text.
  int badPartEvery = 0;
  // Every Nth frame is cut inside its compressed data, before its end marker;
  // the part's length announces the cut size, so the framing stays sound.
  int truncateEvery = 0;
  // Every Nth part (multipart) is announced as text/html and holds a page.
  int htmlPartEvery = 0;
  // Frame N of a connection (of the whole camera for single pictures) is
  // announced with its full length, but only its first half is sent before
  // the camera closes the connection.
  int cutCloseAt = 0;
  // The same, but the connection is reset (RST) instead of closed.
  int resetAt = 0;
  // >= 0: after that many frames (0: right after the response head) nothing
  // more is sent; the connection stays open until the client closes it or the
  // camera stops.
  int stallAfter = -1;
  // Close the connection after every N frames (multipart).
  int closeEvery = 0;
  // The first N bytes of every response go one byte at a time, `dripPause`
  // apart; the rest follows at the normal pace.
  std::size_t dripBytes = 0;
  std::chrono::microseconds dripPause{1000};
  // After the status line, header lines without end, one a millisecond,
  // until the client goes or the camera stops.
  bool endlessHeader = false;
  // > 0: an extra header line "X-Norvista-Filler: xxx..." of that many bytes
  // in the response head and in every part head.
  std::size_t longHeaderLine = 0;
};

struct TFakeCameraConfig {
  std::uint16_t port = 0;  // 0: the system picks one (see Port())
  TFakeStreamMode mode = TFakeStreamMode::Multipart;
  int width = 320;
  int height = 240;
  int frameCount = 25;  // frames in the loop, made at Start()
  // Non-empty: these JPEG frames are the loop instead of made ones (width,
  // height, frameCount and quality are then not used).
  std::vector<std::string> frames;
  int quality = 80;                 // JPEG quality 1..100
  double fps = 25.0;                // frames a second per stream; 0: as fast as the client reads
  std::string httpVersion = "1.0";  // in the status line: "HTTP/" + this
  // Multipart form.
  std::string multipartType = "multipart/x-mixed-replace";  // or "multipart/mixed"
  std::string boundary = "myboundary";
  bool quotedBoundary = false;  // boundary="..." in the response's Content-Type
  bool partLength = true;       // Content-Length in every part head
  bool boundaryDashes = true;   // "--" before the boundary in every part
  // Single picture form.
  TFakeLengthForm singleLength = TFakeLengthForm::Header;
  // Non-empty: the whole Content-Type value of the response head (for
  // "image/pjpeg" or a multipart type without a boundary parameter).
  std::string contentType;
  // Basic authorisation is demanded when the user name is not empty. UTF-8
  // here; compared as the Windows-1251 bytes the recorder sends.
  std::string user;
  std::string password;
  TFakeCameraFaults faults;
  // Called with every request head received, on the connection's thread.
  std::function<void(const std::string& head)> onRequest;
};

class TFakeCamera {
 public:
  explicit TFakeCamera(TFakeCameraConfig config);
  ~TFakeCamera();
  TFakeCamera(const TFakeCamera&) = delete;
  TFakeCamera& operator=(const TFakeCamera&) = delete;

  // Makes the frames, binds 127.0.0.1 and starts accepting. Fails when the
  // configuration is unusable, the port is taken or the camera runs already.
  TStatus Start();
  // Closes every connection and the listening socket and joins all threads.
  // Safe to call twice; the camera can be started again afterwards.
  void Stop();

  // The bound port; 0 before Start().
  std::uint16_t Port() const { return m_port.load(); }
  const TFakeCameraConfig& Config() const { return m_config; }
  // The frame loop made by Start(). A multipart connection sends frame
  // (k - 1) % count as its part k; single pictures go through the loop once
  // for the whole camera, one frame per picture served. Unchanged while the
  // camera runs.
  const std::vector<std::string>& Frames() const { return m_frames; }

  int ConnectionsAccepted() const { return m_accepted.load(); }
  int OpenConnections() const { return m_open.load(); }
  // Parts and pictures written completely, faulty ones included.
  std::int64_t FramesSent() const { return m_framesSent.load(); }
  // Every request head received so far, oldest first, as raw bytes: request
  // line and headers up to and including the blank line (a head cut short by
  // the client is kept as it came).
  std::vector<std::string> RequestLog() const;
  // True as soon as at least `count` requests have been received; false when
  // `timeout` passes first.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  // "Basic " + Base64 of "user:password", as the Authorization header wants it.
  static std::string BasicAuthorization(std::string_view user, std::string_view password);

 private:
  struct TConnection;
  struct TSession;
  using TClock = std::chrono::steady_clock;

  void AcceptLoop();
  void ReapFinished(bool all);
  void Serve(TSession& session);
  void ServeMultipart(TSession& session);
  void ServeSingle(TSession& session);
  void ServeEndlessHeader(TSession& session);
  // True when frame `ordinal` is the one the cut-close or reset fault breaks.
  bool BreaksAt(int ordinal) const;
  // Sends `head` and the first half of `body`, then closes or resets.
  void BreakMidFrame(TSession& session, std::string_view head, std::string_view body, bool reset);
  std::string StatusLine(int status) const;
  std::string_view Body(std::size_t index, int ordinal) const;
  bool Authorized(std::string_view head) const;
  void LogRequest(const std::string& head);
  bool ReadRequestHead(TSession& session);
  bool Send(TSession& session, std::string_view bytes);
  bool SendNow(int fd, std::string_view bytes);
  void StallUntilClosed(int fd);
  void Finish(int fd);
  // Waits until `until` or a stop; false when the camera is stopping.
  bool SleepUntil(TClock::time_point until);
  bool Stopping() const { return m_stopping.load(); }

  const TFakeCameraConfig m_config;
  std::vector<std::string> m_frames;
  std::vector<std::size_t> m_cuts;  // where each frame is cut by the truncation fault
  TUniqueFd m_listenFd;
  std::atomic<std::uint16_t> m_port{0};
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_accepted{0};
  std::atomic<int> m_open{0};
  std::atomic<std::int64_t> m_framesSent{0};
  std::atomic<std::int64_t> m_singleServed{0};

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;  // a stop, or a new request
  std::vector<std::string> m_requests;        // guarded by m_mutex
  TClock::time_point m_nextSingle;            // guarded by m_mutex: pacing of single pictures

  std::thread m_acceptThread;
  std::list<std::unique_ptr<TConnection>> m_connections;  // the accept thread's, then Stop()'s
};

}  // namespace norvista
