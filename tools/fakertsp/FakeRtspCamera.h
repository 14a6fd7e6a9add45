// A stand-in for an RTSP network camera: an RTSP/1.0 server on 127.0.0.1 that
// streams an H.264 or H.265 clip in a loop over RTP, interleaved in the RTSP
// connection or over UDP, with the faults real cameras show, so the RTSP
// reader can be tested, demonstrated and measured without hardware.
//
// Methods: OPTIONS, DESCRIBE (SDP with the parameter sets in a=fmtp),
// SETUP (RTP/AVP/TCP interleaved, RTP/AVP UDP unicast to client_port),
// PLAY, PAUSE, GET_PARAMETER and SET_PARAMETER (keep-alive), TEARDOWN.
// Optional Basic or Digest (MD5) authorisation, a nonce per connection;
// OPTIONS never asks for it. Every accepted connection gets a thread of its
// own, which reads requests and streams between them; every wait is a poll
// with a short time-out, so Stop() returns promptly even while clients are
// connected or stalled.
//
// Start(), Stop() and the destructor are for the owner's thread; the
// counters, the request log, AllowFrames() and the waits may be called from
// any thread. The camera owns its sockets and all its threads.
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
#include "recorder/media/Codec.h"
#include "tools/fakertsp/RtspClip.h"

namespace norvista {

// One fault at a time, each a thing real cameras do. "At frame N" counts the
// access units a connection has sent since PLAY, from 1 (TFakeRtspConfig::
// faultFrame).
enum class TFakeRtspFault {
  None,
  InbandOnly,        // no parameter sets in the SDP, only in the stream
  SdpOnly,           // parameter sets only in the SDP, taken out of the stream
  EmptyPps,          // "sprop-parameter-sets=<sps>," (an empty PPS); the real one in-band
  NoFirstTimestamp,  // the very first RTP packet has timestamp 0, then the real ones
  TimestampJump,     // at frame N the timestamps jump 3 hours forward, at frame 2N back
  SsrcChange,        // at frame N the SSRC (and the sequence numbers) change
  Garbage,           // TCP: at frame N a packet cut short, then random bytes (not '$'), then on
  ResetMidFrame,     // at frame N half the unit's packets, then a reset (SO_LINGER 0)
  Stall,             // after N frames nothing more is sent; requests are still answered
  Unauthorized,      // 401 to every request but OPTIONS, right credentials too
  SessionNotFound,   // 454 to PLAY
  SessionExpired,    // after N frames: no more RTP, and 454 to GET_PARAMETER and PLAY
  Oversize,          // at frame N one access unit of `oversizeBytes` in fragments
  Audio,             // an extra PCMA audio track; streamed when the client sets it up
  Mjpeg,             // only a JPEG/90000 video track (nothing is streamed)
  TcpOnly,           // 461 to a SETUP for UDP
  UdpOnly,           // 461 to a SETUP for interleaved TCP
  RtpExtension,      // every RTP packet has a header extension, a unit's last one padding
};

// "inband-only", "sdp-only", ... as the --fault option names them; "none"
// for None.
std::string_view FakeRtspFaultName(TFakeRtspFault fault);
// False when `name` is no fault.
bool FakeRtspFaultFromName(std::string_view name, TFakeRtspFault& fault);

enum class TFakeRtspAuth { None, Basic, Digest };

// One stream the camera serves.
struct TFakeRtspStream {
  // The path (and query) of the URL that asks for this stream, "/" first.
  // Empty: any path. A path without "?" matches the URL whatever its query.
  std::string path;
  TCodec codec = TCodec::H264;
  // The clip: Annex-B bytes, or a file read at Start() when `clip` is empty.
  std::string clip;
  std::string clipPath;
};

struct TFakeRtspConfig {
  std::uint16_t port = 0;  // 0: the system picks one (see Port())
  // Tried in order; the first whose path matches the URL serves it.
  std::vector<TFakeRtspStream> streams;
  double fps = 25.0;  // frame rate of the timestamps and of the pacing
  // Pacing against the steady clock, as a multiple of real time: 1 is a real
  // camera, 4 sends four times as fast (timestamps unchanged), 0 sends as fast
  // as the client takes it.
  double speed = 1.0;
  // When set, frames go out only as AllowFrames() permits, whatever `speed`:
  // the test drives the camera's clock one frame at a time.
  bool gated = false;
  std::size_t maxPayload = 1400;  // RTP payload size before fragmenting
  bool aggregate = true;          // STAP-A / AP for neighbouring small NAL units
  TFakeRtspAuth auth = TFakeRtspAuth::None;
  // Digest offers qop="auth" (RFC 7616), so the client must answer with a
  // cnonce and a nonce count; without it, the older form cameras mostly use.
  bool digestQop = false;
  std::string user;
  std::string password;
  TFakeRtspFault fault = TFakeRtspFault::None;
  int faultFrame = 10;                            // the N of the fault, >= 1
  std::size_t oversizeBytes = 20u * 1024 * 1024;  // the oversize access unit
  // The session time-out the camera announces ("Session: id;timeout=N").
  // Enforced, a session that has heard no request (keep-alive or other) for
  // that long ends: the camera closes the connection, as cameras drop a
  // client that stopped keeping its session alive.
  int sessionTimeout = 60;
  bool enforceSessionTimeout = false;
  // Called with every request head received, on the connection's thread.
  std::function<void(const std::string& head)> onRequest;
};

class TFakeRtspCamera {
 public:
  explicit TFakeRtspCamera(TFakeRtspConfig config);
  ~TFakeRtspCamera();
  TFakeRtspCamera(const TFakeRtspCamera&) = delete;
  TFakeRtspCamera& operator=(const TFakeRtspCamera&) = delete;

  // Reads the clips, binds 127.0.0.1 and starts accepting. Fails when the
  // configuration or a clip is unusable, the port is taken or the camera runs
  // already.
  TStatus Start();
  // Closes every connection and the listening socket and joins all threads.
  // Safe to call twice; the camera can be started again afterwards.
  void Stop();

  std::uint16_t Port() const { return m_port.load(); }
  // "rtsp://127.0.0.1:<port>" + path.
  std::string Url(std::string_view path = "/") const;
  const TFakeRtspConfig& Config() const { return m_config; }
  // The clips as Start() read them, one per stream, in the streams' order.
  const std::vector<TRtspClip>& Clips() const { return m_clips; }

  // Gated pacing: `count` more frames may go out (over all connections).
  void AllowFrames(std::int64_t count);
  // Frames the gate still lets out.
  std::int64_t GateLeft() const { return m_framesAllowed.load(); }

  int ConnectionsAccepted() const { return m_accepted.load(); }
  int OpenConnections() const { return m_open.load(); }
  // Access units whose last packet was written, over all connections.
  std::int64_t FramesSent() const { return m_framesSent.load(); }
  // Every request head received so far, oldest first, as raw bytes.
  std::vector<std::string> RequestLog() const;
  // True as soon as at least `count` requests have been received; false when
  // `timeout` passes first.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // True as soon as at least `count` frames have been sent.
  bool WaitForFrames(std::int64_t count, std::chrono::milliseconds timeout) const;

  // The realm of the authorisation challenges.
  static constexpr std::string_view kRealm = "norvista-fakertsp";

 private:
  struct TConnection;
  class TSession;
  friend class TSession;
  using TClock = std::chrono::steady_clock;

  void AcceptLoop();
  void ReapFinished(bool all);
  void LogRequest(const std::string& head);
  void CountFrame();
  // Takes one frame from the gate; false when the gate is closed.
  bool TakeGatedFrame();
  bool Stopping() const { return m_stopping.load(); }

  const TFakeRtspConfig m_config;
  std::vector<TRtspClip> m_clips;
  TUniqueFd m_listenFd;
  std::atomic<std::uint16_t> m_port{0};
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_accepted{0};
  std::atomic<int> m_open{0};
  std::atomic<std::int64_t> m_framesSent{0};
  std::atomic<std::int64_t> m_framesAllowed{0};

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;  // a new request or frame
  std::vector<std::string> m_requests;        // guarded by m_mutex
  std::vector<int> m_wakeFds;                 // guarded by m_mutex: the gated connections' wake-up pipes

  std::thread m_acceptThread;
  std::list<std::unique_ptr<TConnection>> m_connections;  // the accept thread's, then Stop()'s
};

}  // namespace norvista
