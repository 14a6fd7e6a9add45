/*
 * Serves RTSP on loopback from prepared clips, injecting at most one fault chosen from a fixed
 * list. Start loads each stream's clip and launches an accepting thread, and every accepted socket
 * gets its own thread running a TSession. A session parses requests, answers OPTIONS, DESCRIBE,
 * SETUP, PLAY, PAUSE, keep-alives and TEARDOWN, and once playing packs access units into RTP over
 * interleaved TCP or UDP. Sessions share the camera's mutex-guarded request log, frame counter and
 * wake-pipe list, and the atomic gate count that AllowFrames raises and TakeGatedFrame lowers.
 * Stop shuts the listener, raises the stop flag and joins the accepting thread, then every
 * connection thread.
 */
#include "tools/fakertsp/FakeRtspCamera.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <random>
#include <utility>

#include "common/Base64.h"
#include "common/Codepage.h"
#include "common/Md5.h"
#include "recorder/media/AnnexB.h"
#include "tools/net/LoopbackListen.h"

namespace norvista {

namespace {

using namespace std::chrono_literals;

// Every poll is this short, so a stop (or a gated frame) is seen within it.
constexpr int kPollMs = 10;
// A request head (or an interleaved packet from the client) larger than this
// ends the connection.
constexpr std::size_t kMaxRequest = 64 * 1024;
// A client that reads nothing for this long is given up.
constexpr auto kSendStallLimit = 30s;
// A connection nobody talks to or reads from ends after this long, so a
// forgotten fake never holds a thread for ever.
constexpr auto kIdleLimit = 10min;
// Connections served at once; AcceptLoop accepts no more while this many are held.
constexpr std::size_t kMaxConnections = 64;
constexpr int kVideoPayloadType = 96;
constexpr int kAudioPayloadType = 8;  // PCMA, 8 kHz
constexpr int kJpegPayloadType = 26;
// RTP clock of the video track, in ticks per second.
constexpr std::uint64_t kClockRate = 90'000;
// Added to video timestamps during the timestamp-jump fault: 3*3600*90000 = 972,000,000 ticks.
constexpr std::uint64_t kJumpTicks = 3ull * 3600 * kClockRate;  // three hours
// Length of the random run sent after a cut-short packet in the garbage fault.
constexpr std::size_t kGarbageBytes = 333;

struct TFaultName {
  TFakeRtspFault fault;
  std::string_view name;
};
// FakeRtspFaultName falls back to "none" for a value not listed here, and FakeRtspFaultFromName
// fails on a name not listed.
constexpr std::array<TFaultName, 19> kFaultNames = {{
    {TFakeRtspFault::None, "none"},
    {TFakeRtspFault::InbandOnly, "inband-only"},
    {TFakeRtspFault::SdpOnly, "sdp-only"},
    {TFakeRtspFault::EmptyPps, "empty-pps"},
    {TFakeRtspFault::NoFirstTimestamp, "no-first-timestamp"},
    {TFakeRtspFault::TimestampJump, "timestamp-jump"},
    {TFakeRtspFault::SsrcChange, "ssrc-change"},
    {TFakeRtspFault::Garbage, "garbage"},
    {TFakeRtspFault::ResetMidFrame, "reset-mid-frame"},
    {TFakeRtspFault::Stall, "stall"},
    {TFakeRtspFault::Unauthorized, "unauthorized"},
    {TFakeRtspFault::SessionNotFound, "session-not-found"},
    {TFakeRtspFault::SessionExpired, "session-expired"},
    {TFakeRtspFault::Oversize, "oversize"},
    {TFakeRtspFault::Audio, "audio"},
    {TFakeRtspFault::Mjpeg, "mjpeg"},
    {TFakeRtspFault::TcpOnly, "tcp-only"},
    {TFakeRtspFault::UdpOnly, "udp-only"},
    {TFakeRtspFault::RtpExtension, "rtp-extension"},
}};

// Reason phrase for the status line; codes not listed get a generic "Error".
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 454:
      return "Session Not Found";
    case 455:
      return "Method Not Valid in This State";
    case 459:
      return "Aggregate Operation Not Allowed";
    case 461:
      return "Unsupported Transport";
    case 501:
      return "Not Implemented";
    default:
      return "Error";
  }
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips spaces and tabs at both ends and a trailing CR, so a line split on LF alone still loses
// its CR.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Case-insensitive prefix test through tolower, byte by byte.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

// EINTR is grouped with would-block, so callers retry rather than fail.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// The path and query of an rtsp:// URL ("/" when it has none).
std::string UrlPath(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    const std::size_t slash = url.find_first_of("/?");
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  std::string path(url);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

// An empty wanted path matches any path. The query is compared only when the wanted path has one,
// and trailing slashes are ignored on both sides. So wanted "/live" matches "/live/?a=1", while
// wanted "/live?a=1" does not match "/live?a=2".
bool PathMatches(const std::string& wanted, std::string path) {
  if (wanted.empty()) return true;
  if (wanted.find('?') == std::string::npos) {
    if (const std::size_t query = path.find('?'); query != std::string::npos) path.resize(query);
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string want = wanted;
  while (want.size() > 1 && want.back() == '/') want.pop_back();
  return want == path;
}

// name="value", name=value, ... as in a Digest authorisation header.
std::map<std::string, std::string> AuthParameters(std::string_view text) {
  // Names are lower-cased while values keep their case. A quoted value may hold commas and takes a
  // backslash as escaping the next character; an unquoted value ends at the next comma. A repeated
  // name keeps its last value, and parsing stops at the first piece without '='.
  std::map<std::string, std::string> out;
  while (!text.empty()) {
    text = Trim(text);
    while (!text.empty() && text.front() == ',') text = Trim(text.substr(1));
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) break;
    const std::string name = Lower(Trim(text.substr(0, equals)));
    text = Trim(text.substr(equals + 1));
    std::string value;
    if (!text.empty() && text.front() == '"') {
      std::size_t i = 1;
      for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value.push_back(text[i]);
      }
      // An unclosed quote takes the rest of the text as the value.
      text = i < text.size() ? text.substr(i + 1) : std::string_view();
    } else {
      const std::size_t comma = text.find(',');
      value = std::string(Trim(text.substr(0, comma)));
      text = comma == std::string_view::npos ? std::string_view() : text.substr(comma);
    }
    out[name] = value;
  }
  return out;
}

// Zero-padded upper-case hex; the 17-byte buffer fits the 16 digits of any 64-bit value plus the
// terminator.
std::string Hex(std::uint64_t value, int digits) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%0*llX", digits, static_cast<unsigned long long>(value));
  return buffer;
}

// Random bytes without '$', so a client looking for the next interleaved
// packet finds the real one after them.
std::string Garbage(std::mt19937_64& random, std::size_t size) {
  std::string out(size, '\0');
  for (char& c : out) {
    do {
      c = static_cast<char>(random() & 0xFF);
    } while (c == '$');
  }
  return out;
}

// Wraps the NAL bytes without copying them, so the media helpers can read the unit's type.
bool IsParameterSet(TCodec codec, const std::string& nal) {
  media::TNalUnit unit;
  unit.data = reinterpret_cast<const std::uint8_t*>(nal.data());
  unit.size = nal.size();
  return media::IsParameterSetType(codec, media::NalType(codec, unit));
}

}  // namespace

std::string_view FakeRtspFaultName(TFakeRtspFault fault) {
  for (const TFaultName& entry : kFaultNames) {
    if (entry.fault == fault) return entry.name;
  }
  return "none";
}

bool FakeRtspFaultFromName(std::string_view name, TFakeRtspFault& fault) {
  for (const TFaultName& entry : kFaultNames) {
    if (entry.name == name) {
      fault = entry.fault;
      return true;
    }
  }
  return false;
}

// Held in the accepting thread's list. The connection thread closes fd and sets finished as its
// last steps, so ReapFinished can tell which threads to join.
struct TFakeRtspCamera::TConnection {
  TUniqueFd fd;
  std::thread thread;
  std::atomic<bool> finished{false};
};

// One RTSP connection: its requests, its session and its RTP streaming.
class TFakeRtspCamera::TSession {
 public:
  // The nonce (32 hex digits) and the session id (16) are fresh for each connection, drawn from a
  // generator seeded from the system's random device.
  TSession(TFakeRtspCamera& camera, int fd) : m_camera(camera), m_config(camera.m_config), m_fd(fd) {
    std::random_device seed;
    m_random.seed((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    m_nonce = Hex(m_random(), 16) + Hex(m_random(), 16);
    m_sessionId = Hex(m_random(), 8) + Hex(m_random(), 8);
    // A gated camera wakes its connections through this pipe when frames are
    // let out, so a test's step is not a poll interval long.
    int ends[2];
    // Without gating, or when the pipe cannot be made, the session has no wake pipe and polls only
    // its socket.
    if (m_config.gated && ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      m_wakeRead = TUniqueFd(ends[0]);
      m_wakeWrite = TUniqueFd(ends[1]);
      std::lock_guard lock(m_camera.m_mutex);
      m_camera.m_wakeFds.push_back(m_wakeWrite.Get());
    }
  }
  // Unregisters the write end before the members close the pipe, so AllowFrames, which writes
  // under the same mutex, never writes to an end this session has closed.
  ~TSession() {
    if (!m_wakeWrite.Valid()) return;
    std::lock_guard lock(m_camera.m_mutex);
    std::erase(m_camera.m_wakeFds, m_wakeWrite.Get());
  }
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  void Run();

 private:
  // Transport state from SETUP. A default-built track counts as not set up, which TEARDOWN
  // restores.
  struct TTrack {
    bool setUp = false;
    bool tcp = true;
    // Interleaved channel for RTP over TCP; the reply announces it and the next one for RTCP.
    int rtpChannel = 0;
    TUniqueFd udpRtp;
    TUniqueFd udpRtcp;
    sockaddr_in destination{};
    std::uint32_t ssrc = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestampBase = 0;
  };

  struct TRequest {
    std::string head;
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;  // lower-case names
    // A missing header reads as empty, so callers treat absent and empty alike.
    std::string Header(const std::string& name) const {
      const auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };

  // Reads what has come; false when the connection is gone.
  bool Receive();
  // Handles the complete requests and interleaved packets in the buffer;
  // false when the connection must end.
  bool HandleInput();
  void HandleRequest(const TRequest& request);
  bool Authorized(const TRequest& request) const;
  bool DigestMatches(const TRequest& request, std::string_view parameters) const;
  void Reply(const TRequest& request, int status, const std::string& headers = {}, const std::string& body = {});
  // False when the request names a session other than this connection's.
  bool SessionMatches(const TRequest& request) const;
  std::string Describe(std::size_t stream);
  void Setup(const TRequest& request);
  void Play(const TRequest& request);
  std::optional<std::size_t> StreamFor(const std::string& path) const;

  // The next frame may go out now (and, gated, takes it from the gate).
  bool FrameDue();
  void SendFrame();
  // Sends one RTP packet of `track`; false when the connection failed.
  bool SendPacket(TTrack& track, int payloadType, bool marker, std::uint32_t timestamp, std::string_view payload,
                  bool partial = false);
  bool Send(std::string_view bytes);
  std::uint32_t VideoTimestamp(std::int64_t frame) const;

  TFakeRtspCamera& m_camera;
  const TFakeRtspConfig& m_config;
  const int m_fd;
  TUniqueFd m_wakeRead;
  TUniqueFd m_wakeWrite;
  std::mt19937_64 m_random;
  std::string m_nonce;
  std::string m_sessionId;
  // Bytes received and not yet consumed; it may end in part of a request or of an interleaved
  // packet.
  std::string m_in;
  // Set when a send fails or a reset is made; Run and HandleInput stop on it.
  bool m_end = false;
  // Updated on received data and on each sent frame; kIdleLimit is measured from it.
  TClock::time_point m_lastActivity = TClock::now();
  // Updated on each complete request; the session timeout is measured from it.
  TClock::time_point m_lastRequest = TClock::now();

  std::optional<std::size_t> m_stream;  // the stream DESCRIBE or SETUP chose
  std::string m_baseUrl;                // what the track controls hang from
  std::array<TTrack, 2> m_tracks;       // video, audio
  bool m_sessionOpen = false;
  bool m_playing = false;
  bool m_stalled = false;
  bool m_expired = false;
  std::int64_t m_frames = 0;   // frames sent since the first PLAY
  std::size_t m_unit = 0;      // the clip's next access unit
  std::int64_t m_packets = 0;  // video packets sent
  // When the next paced frame is due; it is used only when not gated and speed is above 0.
  TClock::time_point m_nextFrame;
};

// The connection's loop ends on camera stop, on m_end, after kIdleLimit without activity, or, when
// the timeout is enforced, when no request has come within sessionTimeout while a session is open.
// Each pass polls the socket (and the wake pipe) for at most kPollMs, handles input, then sends at
// most one frame.
void TFakeRtspCamera::TSession::Run() {
  while (!m_camera.Stopping() && !m_end) {
    if (TClock::now() - m_lastActivity > kIdleLimit) return;
    if (m_config.enforceSessionTimeout && m_sessionOpen &&
        TClock::now() - m_lastRequest > std::chrono::seconds(m_config.sessionTimeout)) {
      return;
    }
    const bool streaming = m_playing && !m_stalled && !m_expired;
    int waitMs = kPollMs;
    // Paced streaming waits until the next frame is due but never longer than kPollMs: 3 ms left
    // waits 3 ms, and an overdue frame waits 0.
    if (streaming && !m_config.gated && m_config.speed > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_nextFrame - TClock::now()).count();
      waitMs = static_cast<int>(std::clamp<long long>(left, 0, kPollMs));
    } else if (streaming && (!m_config.gated || m_camera.m_framesAllowed.load() > 0)) {
      waitMs = 0;
    }
    pollfd ready[2] = {{m_fd, POLLIN, 0}, {m_wakeRead.Get(), POLLIN, 0}};
    if (::poll(ready, m_wakeRead.Valid() ? 2 : 1, waitMs) > 0) {
      if (ready[1].revents & POLLIN) {
        // Drains every pending wake-up byte; the pipe is non-blocking, so the loop ends once it is
        // empty.
        char drain[64];
        while (::read(m_wakeRead.Get(), drain, sizeof drain) > 0) {
        }
      }
      // POLLHUP and POLLERR also go through Receive, where recv reports the close or the error.
      if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) && (!Receive() || !HandleInput())) return;
    }
    if (m_end) return;
    // FrameDue takes a gate token when gated, so it is asked only when a frame can actually be
    // sent.
    if (m_playing && !m_stalled && !m_expired && FrameDue()) {
      m_lastActivity = TClock::now();
      SendFrame();
    }
  }
}

// A recv of 0 is the peer closing. A would-block or interrupted read is not a failure; any other
// error is.
bool TFakeRtspCamera::TSession::Receive() {
  char chunk[16384];
  const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
  if (got == 0) return false;
  if (got < 0) return WouldBlock(errno);
  m_in.append(chunk, static_cast<std::size_t>(got));
  m_lastActivity = TClock::now();
  return true;
}

// Consumes only whole items: a partial interleaved packet or request stays in m_in for the next
// Receive. False when an unfinished head has grown past kMaxRequest or a body is declared larger
// than that.
bool TFakeRtspCamera::TSession::HandleInput() {
  while (!m_in.empty() && !m_end) {
    if (m_in.front() == '$') {
      // An interleaved packet from the client (its RTCP reports): skipped.
      if (m_in.size() < 4) return true;
      // Big-endian length after '$' and the channel byte: a packet of length 200 needs 204 bytes
      // buffered before it is dropped.
      const std::size_t length = (static_cast<std::uint8_t>(m_in[2]) << 8) | static_cast<std::uint8_t>(m_in[3]);
      if (m_in.size() < 4 + length) return true;
      m_in.erase(0, 4 + length);
      continue;
    }
    const std::size_t end = m_in.find("\r\n\r\n");
    // Keeps waiting for more data unless the partial head is already over 64 KiB.
    if (end == std::string::npos) return m_in.size() <= kMaxRequest;
    TRequest request;
    request.head = m_in.substr(0, end + 4);
    std::string_view rest(request.head);
    bool first = true;
    while (!rest.empty()) {
      const std::size_t lineEnd = rest.find("\r\n");
      const std::string_view line = rest.substr(0, lineEnd);
      rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 2);
      if (line.empty()) continue;
      if (first) {
        first = false;
        const std::size_t space = line.find(' ');
        // In the request line "METHOD url RTSP/1.0" the URL lies between the first two spaces;
        // with only one space it runs to the end of the line.
        const std::size_t space2 = space == std::string_view::npos ? space : line.find(' ', space + 1);
        request.method = std::string(line.substr(0, space));
        if (space != std::string_view::npos) request.url = std::string(line.substr(space + 1, space2 - space - 1));
        continue;
      }
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      // Header names are lower-cased for lookup, a repeated header keeps its last value, and lines
      // without ':' are ignored.
      request.headers[Lower(Trim(line.substr(0, colon)))] = std::string(Trim(line.substr(colon + 1)));
    }
    std::size_t bodyLength = 0;
    if (const std::string length = request.Header("content-length"); !length.empty()) {
      bodyLength = static_cast<std::size_t>(std::strtoull(length.c_str(), nullptr, 10));
    }
    if (bodyLength > kMaxRequest) return false;
    // The body must have arrived as well; it is dropped unread along with the head.
    if (m_in.size() < end + 4 + bodyLength) return true;
    m_in.erase(0, end + 4 + bodyLength);
    // Logged before it is handled, so a test waiting on the log sees the request whatever the
    // reply does.
    m_camera.LogRequest(request.head);
    m_lastRequest = TClock::now();
    HandleRequest(request);
  }
  return !m_end;
}

// Echoes CSeq when the request carried one; each entry in `headers` must end in CRLF. A failed
// send sets m_end instead of returning an error.
void TFakeRtspCamera::TSession::Reply(const TRequest& request, int status, const std::string& headers,
                                      const std::string& body) {
  std::string response = "RTSP/1.0 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  if (const std::string cseq = request.Header("cseq"); !cseq.empty()) response += "CSeq: " + cseq + "\r\n";
  response += "Server: norvista-fakertsp\r\n";
  response += headers;
  if (!body.empty()) response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  response += "\r\n";
  response += body;
  if (!Send(response)) m_end = true;
}

// Parameters after ';' (such as a timeout) are ignored; a session that is not open never matches.
bool TFakeRtspCamera::TSession::SessionMatches(const TRequest& request) const {
  std::string session = request.Header("session");
  if (const std::size_t semicolon = session.find(';'); semicolon != std::string::npos) session.resize(semicolon);
  session = std::string(Trim(session));
  return m_sessionOpen && session == m_sessionId;
}

// OPTIONS is answered before the authorization check; every other method must pass it and is then
// dispatched by name, with 501 for unknown ones.
void TFakeRtspCamera::TSession::HandleRequest(const TRequest& request) {
  const std::string& method = request.method;
  if (method.empty() || request.url.empty()) {
    Reply(request, 400);
    return;
  }
  if (method == "OPTIONS") {
    Reply(request, 200, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, GET_PARAMETER, SET_PARAMETER, TEARDOWN\r\n");
    return;
  }
  // Each challenge carries this connection's nonce, so a Digest answer computed against another
  // connection's nonce fails here.
  if (!Authorized(request)) {
    std::string challenge;
    if (m_config.auth == TFakeRtspAuth::Digest) {
      challenge = "WWW-Authenticate: Digest realm=\"" + std::string(kRealm) + "\", nonce=\"" + m_nonce +
                  "\", algorithm=MD5" + (m_config.digestQop ? ", qop=\"auth\"" : "") + "\r\n";
    } else {
      challenge = "WWW-Authenticate: Basic realm=\"" + std::string(kRealm) + "\"\r\n";
    }
    Reply(request, 401, challenge);
    return;
  }
  if (method == "DESCRIBE") {
    const std::optional<std::size_t> stream = StreamFor(UrlPath(request.url));
    if (!stream) {
      Reply(request, 404);
      return;
    }
    m_stream = stream;
    // The request URL becomes the Content-Base with a trailing '/', which Play's RTP-Info builds
    // on and Setup leaves as it is.
    m_baseUrl = request.url;
    if (m_baseUrl.back() != '/') m_baseUrl += '/';
    Reply(request, 200, "Content-Type: application/sdp\r\nContent-Base: " + m_baseUrl + "\r\n", Describe(*stream));
  } else if (method == "SETUP") {
    Setup(request);
  } else if (method == "PLAY") {
    Play(request);
  } else if (method == "PAUSE") {
    if (!SessionMatches(request)) {
      Reply(request, 454);
      return;
    }
    // PAUSE keeps the session and its tracks; a later PLAY resumes without resetting the frame
    // count.
    m_playing = false;
    Reply(request, 200, "Session: " + m_sessionId + "\r\n");
  } else if (method == "GET_PARAMETER" || method == "SET_PARAMETER") {
    // A keep-alive without a session is answered too, as cameras do.
    if (!request.Header("session").empty() && !SessionMatches(request)) {
      Reply(request, 454);
      return;
    }
    // After the session-expired fault a keep-alive also gets 454.
    if (m_expired) {
      Reply(request, 454);
      return;
    }
    Reply(request, 200, m_sessionOpen ? "Session: " + m_sessionId + "\r\n" : std::string());
  } else if (method == "TEARDOWN") {
    // Replies before clearing the state; the connection stays open and may SETUP again.
    Reply(request, 200);
    m_playing = false;
    m_sessionOpen = false;
    for (TTrack& track : m_tracks) track = TTrack();
  } else {
    Reply(request, 501);
  }
}

bool TFakeRtspCamera::TSession::Authorized(const TRequest& request) const {
  // The unauthorized fault refuses every request, whatever the credentials.
  if (m_config.fault == TFakeRtspFault::Unauthorized) return false;
  if (m_config.auth == TFakeRtspAuth::None) return true;
  const std::string header = request.Header("authorization");
  if (m_config.auth == TFakeRtspAuth::Basic) {
    if (!StartsWithNoCase(header, "Basic ")) return false;
    // Credentials travel as Windows-1251 bytes, as the recorder sends them.
    return Trim(std::string_view(header).substr(6)) ==
           Base64Encode(Utf8ToCp1251(m_config.user + ":" + m_config.password));
  }
  if (!StartsWithNoCase(header, "Digest ")) return false;
  return DigestMatches(request, std::string_view(header).substr(7));
}

// Username, realm and nonce must equal this connection's. HA1 hashes user:realm:password and HA2
// hashes method:uri, using the uri the client put in the header rather than the request line's.
// Without qop the expected response is MD5(HA1:nonce:HA2), with qop=auth it is
// MD5(HA1:nonce:nc:cnonce:qop:HA2). The client's response is compared case-insensitively.
bool TFakeRtspCamera::TSession::DigestMatches(const TRequest& request, std::string_view parameters) const {
  const auto params = AuthParameters(parameters);
  auto get = [&](const char* name) {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  };
  if (get("username") != Utf8ToCp1251(m_config.user) || get("realm") != kRealm || get("nonce") != m_nonce) {
    return false;
  }
  const std::string ha1 =
      Md5Hex(Utf8ToCp1251(m_config.user) + ":" + std::string(kRealm) + ":" + Utf8ToCp1251(m_config.password));
  const std::string ha2 = Md5Hex(request.method + ":" + get("uri"));
  std::string expected;
  if (const std::string qop = get("qop"); qop.empty()) {
    if (m_config.digestQop) return false;  // offered, so it must be used
    expected = Md5Hex(ha1 + ":" + m_nonce + ":" + ha2);
  } else if (qop != "auth" || get("cnonce").empty() || get("nc").empty()) {
    return false;
  } else {
    expected = Md5Hex(ha1 + ":" + m_nonce + ":" + get("nc") + ":" + get("cnonce") + ":" + qop + ":" + ha2);
  }
  return Lower(get("response")) == expected;
}

// The first configured stream whose path matches wins, so order matters when paths overlap; a
// stream with an empty path matches everything after it is reached.
std::optional<std::size_t> TFakeRtspCamera::TSession::StreamFor(const std::string& path) const {
  for (std::size_t i = 0; i < m_config.streams.size(); ++i) {
    if (PathMatches(m_config.streams[i].path, path)) return i;
  }
  return std::nullopt;
}

// Builds the SDP for one stream: a session part, then one H.264 or H.265 video track as payload
// 96, or only a JPEG track under the mjpeg fault, plus a PCMA audio track under the audio fault.
// The o= session id is drawn anew on every call.
std::string TFakeRtspCamera::TSession::Describe(std::size_t stream) {
  const TRtspClip& clip = m_camera.m_clips[stream];
  std::string sdp = "v=0\r\no=- " + std::to_string(m_random() % 1'000'000'000) +
                    " 1 IN IP4 127.0.0.1\r\ns=norvista-fakertsp\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n"
                    "a=range:npt=0-\r\n";
  // The frame rate is rounded for the SDP: 29.97 shows as 30.
  const int fps = static_cast<int>(std::lround(m_config.fps));
  if (m_config.fault == TFakeRtspFault::Mjpeg) {
    sdp += "m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\na=control:trackID=1\r\n";
    return sdp;
  }
  // The inband-only fault leaves out the parameter sets; the empty-pps fault keeps the PPS field
  // with nothing in it.
  const bool withSets = m_config.fault != TFakeRtspFault::InbandOnly;
  sdp += "m=video 0 RTP/AVP 96\r\nb=AS:2000\r\n";
  if (clip.codec == TCodec::H264) {
    sdp += "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1";
    // profile-level-id is bytes 1 to 3 of the SPS in hex, written only when the SPS has at least 4
    // bytes.
    if (clip.sps.size() >= 4) {
      sdp += ";profile-level-id=" + Hex(static_cast<std::uint8_t>(clip.sps[1]), 2) +
             Hex(static_cast<std::uint8_t>(clip.sps[2]), 2) + Hex(static_cast<std::uint8_t>(clip.sps[3]), 2);
    }
    if (withSets) {
      const std::string pps = m_config.fault == TFakeRtspFault::EmptyPps ? std::string() : Base64Encode(clip.pps);
      sdp += ";sprop-parameter-sets=" + Base64Encode(clip.sps) + "," + pps;
    }
  } else {
    sdp += "a=rtpmap:96 H265/90000\r\na=fmtp:96 profile-id=1";
    if (withSets) {
      const std::string pps = m_config.fault == TFakeRtspFault::EmptyPps ? std::string() : Base64Encode(clip.pps);
      sdp += ";sprop-vps=" + Base64Encode(clip.vps) + ";sprop-sps=" + Base64Encode(clip.sps) + ";sprop-pps=" + pps;
    }
  }
  sdp += "\r\na=framerate:" + std::to_string(fps) + "\r\na=control:trackID=1\r\n";
  if (m_config.fault == TFakeRtspFault::Audio) {
    sdp += "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:trackID=2\r\n";
  }
  return sdp;
}

void TFakeRtspCamera::TSession::Setup(const TRequest& request) {
  // A SETUP naming another session gets 454; one with no session header may open or add to this
  // connection's session.
  if (!request.Header("session").empty() && !SessionMatches(request)) {
    Reply(request, 454);
    return;
  }
  // ".../trackID=N": the track; what comes before it names the stream.
  std::string path = UrlPath(request.url);
  std::size_t trackIndex = 0;
  if (const std::size_t at = path.rfind("trackID="); at != std::string::npos) {
    // trackID counts from 1, and 0 or a negative value is read as 1: "/live/trackID=2" gives index
    // 1 and path "/live/".
    trackIndex = static_cast<std::size_t>(std::max(1L, std::strtol(path.c_str() + at + 8, nullptr, 10)) - 1);
    path.resize(at);
  }
  const bool audio = m_config.fault == TFakeRtspFault::Audio;
  // Only the audio fault offers a second track; any higher index gets 404.
  if (trackIndex >= (audio ? 2u : 1u)) {
    Reply(request, 404);
    return;
  }
  // The stream is taken from the path only while no session is open; later SETUPs keep the first
  // choice, and a path matching nothing falls back to the stream DESCRIBE chose.
  if (const std::optional<std::size_t> stream = StreamFor(path)) {
    if (!m_sessionOpen) m_stream = stream;
  }
  if (!m_stream) {
    Reply(request, 404);
    return;
  }
  const std::string transport = request.Header("transport");
  TTrack track;
  track.ssrc = static_cast<std::uint32_t>(m_random());
  track.sequence = static_cast<std::uint16_t>(m_random());
  track.timestampBase = static_cast<std::uint32_t>(m_random() | 1);  // never 0: that is a fault of its own
  std::string reply;
  // The transport is chosen by substring, not parsed: "RTP/AVP/TCP" anywhere in the header means
  // interleaved.
  const bool tcp = transport.find("RTP/AVP/TCP") != std::string::npos;
  if ((tcp && m_config.fault == TFakeRtspFault::UdpOnly) || (!tcp && m_config.fault == TFakeRtspFault::TcpOnly)) {
    Reply(request, 461);
    return;
  }
  if (tcp) {
    track.tcp = true;
    // The default channel is 0 for video and 2 for audio unless the client names one; the value is
    // kept to one byte, as the interleaved prefix carries it.
    track.rtpChannel = static_cast<int>(trackIndex * 2);
    if (const std::size_t at = transport.find("interleaved="); at != std::string::npos) {
      track.rtpChannel = static_cast<int>(std::strtol(transport.c_str() + at + 12, nullptr, 10)) & 0xFF;
    }
    reply = "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(track.rtpChannel) + "-" +
            std::to_string(track.rtpChannel + 1) + ";ssrc=" + Hex(track.ssrc, 8) + "\r\n";
  } else if (transport.find("RTP/AVP") != std::string::npos && transport.find("multicast") == std::string::npos &&
             transport.find("client_port=") != std::string::npos) {
    track.tcp = false;
    const std::size_t at = transport.find("client_port=");
    char* after = nullptr;
    const long rtpPort = std::strtol(transport.c_str() + at + 12, &after, 10);
    // Without a range the RTCP port is one above RTP: "client_port=5000" gives 5000-5001.
    const long rtcpPort = (after && *after == '-') ? std::strtol(after + 1, nullptr, 10) : rtpPort + 1;
    if (rtpPort <= 0 || rtpPort > 65535) {
      Reply(request, 461);
      return;
    }
    std::uint16_t serverPorts[2] = {0, 0};
    TUniqueFd* sockets[2] = {&track.udpRtp, &track.udpRtcp};
    // Binds two UDP sockets to system-chosen loopback ports whose numbers go into server_port;
    // packets are sent only from the first.
    for (int i = 0; i < 2; ++i) {
      TUniqueFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof local;
      if (!udp.Valid() || ::bind(udp.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
          ::getsockname(udp.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        Reply(request, 461);
        return;
      }
      serverPorts[i] = ntohs(local.sin_port);
      *sockets[i] = std::move(udp);
    }
    // Packets go to the client's ports on loopback only, whatever the
    // request says about the destination.
    track.destination.sin_family = AF_INET;
    track.destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    track.destination.sin_port = htons(static_cast<std::uint16_t>(rtpPort));
    reply = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(rtpPort) + "-" + std::to_string(rtcpPort) +
            ";server_port=" + std::to_string(serverPorts[0]) + "-" + std::to_string(serverPorts[1]) +
            ";ssrc=" + Hex(track.ssrc, 8) + "\r\n";
  } else {
    Reply(request, 461);
    return;
  }
  track.setUp = true;
  // A repeated SETUP of the same track replaces it, with a new ssrc, sequence and sockets.
  m_tracks[trackIndex] = std::move(track);
  m_sessionOpen = true;
  // Without a prior DESCRIBE, the base is the SETUP URL up to "trackID=".
  if (m_baseUrl.empty()) m_baseUrl = request.url.substr(0, request.url.rfind("trackID="));
  Reply(request, 200,
        reply + "Session: " + m_sessionId + ";timeout=" + std::to_string(m_config.sessionTimeout) + "\r\n");
}

void TFakeRtspCamera::TSession::Play(const TRequest& request) {
  // Needs the open session; the session-not-found fault and an expired session get 454 instead.
  if (!SessionMatches(request) || m_config.fault == TFakeRtspFault::SessionNotFound || m_expired) {
    Reply(request, 454);
    return;
  }
  // At least one track must be set up, else 455.
  if (!m_tracks[0].setUp && !m_tracks[1].setUp) {
    Reply(request, 455);
    return;
  }
  std::string info = "RTP-Info: ";
  bool firstInfo = true;
  for (std::size_t i = 0; i < m_tracks.size(); ++i) {
    const TTrack& track = m_tracks[i];
    if (!track.setUp) continue;
    if (!firstInfo) info += ",";
    firstInfo = false;
    // Video's rtptime is the timestamp of the next frame to go out, so it follows on after a
    // PAUSE; audio announces its base.
    const std::uint32_t timestamp = i == 0 ? VideoTimestamp(m_frames) : track.timestampBase;
    info += "url=" + m_baseUrl + "trackID=" + std::to_string(i + 1) + ";seq=" + std::to_string(track.sequence) +
            ";rtptime=" + std::to_string(timestamp);
  }
  Reply(request, 200, "Session: " + m_sessionId + "\r\nRange: npt=0.000-\r\n" + info + "\r\n");
  // Pacing restarts from now only when not already playing, so a repeated PLAY leaves the schedule
  // alone.
  if (!m_playing) m_nextFrame = TClock::now();
  m_playing = true;
}

// The mjpeg fault never sends frames. A gated camera sends one frame per token taken, speed 0
// sends one on every pass, and otherwise frames are paced at fps times speed.
bool TFakeRtspCamera::TSession::FrameDue() {
  if (m_config.fault == TFakeRtspFault::Mjpeg) return false;
  if (m_config.gated) return m_camera.TakeGatedFrame();
  if (m_config.speed <= 0) return true;
  const auto now = TClock::now();
  if (now < m_nextFrame) return false;
  // At 25 fps and speed 2 the period is 1/50 s = 20 ms.
  const auto period = std::chrono::duration_cast<TClock::duration>(
      std::chrono::duration<double>(1.0 / (m_config.fps * m_config.speed)));
  // A client that fell behind gets the next frame now, not a burst.
  m_nextFrame = m_nextFrame + period < now ? now : m_nextFrame + period;
  return true;
}

// Frame n stamps base + n*90000/fps, wrapping at 32 bits: at 25 fps frame 50 is base + 180000. The
// jump fault adds three hours for ordinals faultFrame up to 2*faultFrame-1, after which the plain
// clock returns.
std::uint32_t TFakeRtspCamera::TSession::VideoTimestamp(std::int64_t frame) const {
  std::uint64_t ticks =
      static_cast<std::uint64_t>(std::llround(static_cast<double>(frame) * kClockRate / m_config.fps));
  if (m_config.fault == TFakeRtspFault::TimestampJump && frame + 1 >= m_config.faultFrame &&
      frame + 1 < 2 * static_cast<std::int64_t>(m_config.faultFrame)) {
    ticks += kJumpTicks;
  }
  return static_cast<std::uint32_t>(m_tracks[0].timestampBase + ticks);
}

// Sends the access unit for the next ordinal (counting from 1), applying the configured fault when
// the ordinal reaches faultFrame, then the audio packet, and counts the frame. From faultFrame+1
// on, the stall and session-expired faults set their flag instead, so nothing more is sent or
// counted.
void TFakeRtspCamera::TSession::SendFrame() {
  const std::int64_t ordinal = m_frames + 1;
  const TFakeRtspFault fault = m_config.fault;
  const std::int64_t at = m_config.faultFrame;
  if (fault == TFakeRtspFault::Stall && ordinal > at) {
    m_stalled = true;
    return;
  }
  if (fault == TFakeRtspFault::SessionExpired && ordinal > at) {
    m_expired = true;
    return;
  }
  const TRtspClip& clip = m_camera.m_clips[*m_stream];
  TTrack& video = m_tracks[0];
  const bool oversize = fault == TFakeRtspFault::Oversize && ordinal == at;
  std::vector<std::string> nals;
  if (oversize) {
    // One slice far larger than any picture: a header of a non-key slice and
    // filler without zero bytes, so no start code hides in it.
    std::string slice = clip.codec == TCodec::H264 ? std::string("\x21", 1) : std::string("\x02\x01", 2);
    // At least 16 filler bytes, whatever oversizeBytes holds.
    slice.append(std::max<std::size_t>(m_config.oversizeBytes, 16), '\xAA');
    nals.push_back(std::move(slice));
  } else {
    // The clip loops: after its last unit the first one comes again.
    nals = clip.units[m_unit % clip.units.size()].nals;
    if (fault == TFakeRtspFault::SdpOnly) {
      std::erase_if(nals, [&](const std::string& nal) { return IsParameterSet(clip.codec, nal); });
    }
  }
  if (fault == TFakeRtspFault::SsrcChange && ordinal == at) {
    // From this frame on the video track carries a new ssrc and sequence number.
    video.ssrc = static_cast<std::uint32_t>(m_random());
    video.sequence = static_cast<std::uint16_t>(m_random());
  }
  if (video.setUp) {
    const std::vector<std::string> packets =
        PacketizeAccessUnit(clip.codec, nals, m_config.maxPayload, m_config.aggregate);
    const std::uint32_t timestamp = VideoTimestamp(m_frames);
    const bool breakHere = fault == TFakeRtspFault::ResetMidFrame && ordinal == at;
    const bool garbage = fault == TFakeRtspFault::Garbage && ordinal == at && video.tcp;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      // The reset cuts the unit inside its middle packet, however few it has.
      const bool resetNow = breakHere && i == packets.size() / 2;
      // Under the no-first-timestamp fault only the connection's very first video packet carries
      // timestamp 0.
      const std::uint32_t stamp = m_packets == 0 && fault == TFakeRtspFault::NoFirstTimestamp ? 0 : timestamp;
      // The garbage fault acts only over TCP: the unit's first packet is cut short and followed by
      // random bytes.
      const bool partial = (garbage && i == 0) || resetNow;
      // The marker bit is set on the unit's last packet only.
      if (!SendPacket(video, kVideoPayloadType, i + 1 == packets.size(), stamp, packets[i], partial)) {
        m_end = true;
        return;
      }
      ++m_packets;
      if (resetNow) {
        // Without lingering, the connection's close sends a reset.
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        m_end = true;
        return;
      }
      if (partial) {
        if (!Send(Garbage(m_random, kGarbageBytes))) {
          m_end = true;
          return;
        }
      }
    }
  }
  if (TTrack& audio = m_tracks[1]; audio.setUp) {
    // Silence, as much as one video frame lasts.
    const auto samples = static_cast<std::size_t>(std::max(1.0, 8000.0 / m_config.fps));
    const auto stamp = static_cast<std::uint32_t>(audio.timestampBase + static_cast<std::uint64_t>(m_frames) * samples);
    if (!SendPacket(audio, kAudioPayloadType, false, stamp,
                    std::string(std::min<std::size_t>(samples, 1400), '\xD5'))) {
      m_end = true;
      return;
    }
  }
  ++m_frames;
  // The oversized slice stands in for a unit without consuming it, so the clip resumes where it
  // was.
  if (!oversize) ++m_unit;
  m_camera.CountFrame();
}

// Builds a 12-byte RTP version-2 header, an optional one-word extension and padding, behind a
// 4-byte interleaved prefix on TCP. Each call uses and advances the track's sequence number, a
// cut-short packet included.
bool TFakeRtspCamera::TSession::SendPacket(TTrack& track, int payloadType, bool marker, std::uint32_t timestamp,
                                           std::string_view payload, bool partial) {
  // Cameras that mark their packets carry a header extension in every one
  // and pad the last of each unit: both must be skipped, never taken as data.
  const bool extended = m_config.fault == TFakeRtspFault::RtpExtension;
  const bool padded = extended && marker;
  std::string packet;
  packet.reserve(32 + payload.size());
  if (track.tcp) packet.append({'$', static_cast<char>(track.rtpChannel), '\0', '\0'});
  const std::size_t rtpStart = packet.size();
  packet.push_back(static_cast<char>(0x80 | (padded ? 0x20 : 0) | (extended ? 0x10 : 0)));
  packet.push_back(static_cast<char>((marker ? 0x80 : 0) | payloadType));
  const std::uint16_t sequence = track.sequence++;
  packet.push_back(static_cast<char>(sequence >> 8));
  packet.push_back(static_cast<char>(sequence & 0xFF));
  for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(static_cast<char>((timestamp >> shift) & 0xFF));
  for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(static_cast<char>((track.ssrc >> shift) & 0xFF));
  if (extended) packet.append({'\xAB', '\xAC', '\0', '\1', '\x11', '\x22', '\x33', '\x44'});  // one word
  packet.append(payload);
  if (padded) packet.append({'\0', '\0', '\0', '\4'});  // the last byte counts the padding
  // A partial packet loses the second half of its payload and any padding, so the receiver reads
  // into whatever follows it.
  if (partial) packet.resize(packet.size() - payload.size() / 2 - (padded ? 4 : 0));
  if (track.tcp) {
    // The length is the whole packet's, also when it is cut short.
    const std::size_t length = packet.size() - rtpStart + (partial ? payload.size() / 2 + (padded ? 4 : 0) : 0);
    packet[2] = static_cast<char>((length >> 8) & 0xFF);
    packet[3] = static_cast<char>(length & 0xFF);
  }
  if (track.tcp) return Send(packet);
  // A datagram the client's buffer has no room for is lost, as on a network.
  ::sendto(track.udpRtp.Get(), packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&track.destination), sizeof track.destination);
  return true;
}

// Loops until every byte is sent, waiting up to kPollMs for room whenever the socket is full. It
// gives up on camera stop, after kSendStallLimit without progress, or on any other error.
bool TFakeRtspCamera::TSession::Send(std::string_view bytes) {
  auto lastProgress = TClock::now();
  while (!bytes.empty()) {
    if (m_camera.Stopping()) return false;
    const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      lastProgress = TClock::now();
      continue;
    }
    if (sent < 0 && WouldBlock(errno)) {
      if (TClock::now() - lastProgress > kSendStallLimit) return false;
      pollfd ready{m_fd, POLLOUT, 0};
      ::poll(&ready, 1, kPollMs);
      continue;
    }
    return false;
  }
  return true;
}

TFakeRtspCamera::TFakeRtspCamera(TFakeRtspConfig config) : m_config(std::move(config)) {}

TFakeRtspCamera::~TFakeRtspCamera() { Stop(); }

// Refuses a second start and bad settings before any work. Each stream's clip comes from its
// inline bytes when given, else from its file, and the first clip that fails to read fails the
// start.
TStatus TFakeRtspCamera::Start() {
  if (m_acceptThread.joinable()) return TStatus::Error(TErrorKind::Argument, "the fake RTSP camera runs already");
  if (!(m_config.fps > 0.0) || !std::isfinite(m_config.fps) || !(m_config.speed >= 0.0) ||
      !std::isfinite(m_config.speed)) {
    return TStatus::Error(TErrorKind::Argument, "fps must be above 0 and speed 0 or more");
  }
  if (m_config.streams.empty()) return TStatus::Error(TErrorKind::Argument, "no stream to serve");
  if (m_config.faultFrame < 1) return TStatus::Error(TErrorKind::Argument, "the fault's frame counts from 1");
  m_clips.clear();
  for (const TFakeRtspStream& stream : m_config.streams) {
    TRtspClip clip;
    const TStatus read = stream.clip.empty() ? LoadRtspClip(stream.codec, stream.clipPath, clip)
                                             : ParseRtspClip(stream.codec, stream.clip, clip);
    if (!read) return read;
    m_clips.push_back(std::move(clip));
  }
  TUniqueFd fd;
  std::uint16_t port = 0;
  // The bound port comes back through `port` and is kept for Url.
  if (TStatus listening = ListenOnLoopback(m_config.port, 64, fd, port); !listening) return listening;
  m_listenFd = std::move(fd);
  m_port = port;
  // Cleared before the thread starts, so a camera started again after Stop accepts connections.
  m_stopping = false;
  try {
    m_acceptThread = std::thread([this] { AcceptLoop(); });
  } catch (const std::exception& e) {
    m_listenFd.Reset();
    return TStatus::Error(TErrorKind::System, std::string("cannot start the accept thread: ") + e.what());
  }
  return TStatus::Ok();
}

void TFakeRtspCamera::Stop() {
  // Refuse new connections at once; the accepting thread may still be
  // polling the socket, so it is shut down here and closed after the join.
  if (m_listenFd.Valid()) ::shutdown(m_listenFd.Get(), SHUT_RDWR);
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  // Once the join is done no connection can be added, so ReapFinished(true) joins every connection
  // thread; each session sees Stopping within a poll interval or at its next send attempt.
  if (m_acceptThread.joinable()) m_acceptThread.join();
  ReapFinished(true);
  m_listenFd.Reset();
}

std::string TFakeRtspCamera::Url(std::string_view path) const {
  std::string url = "rtsp://127.0.0.1:" + std::to_string(Port());
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

// Adds gate tokens, then wakes each gated session through its pipe and every waiter on m_changed.
void TFakeRtspCamera::AllowFrames(std::int64_t count) {
  m_framesAllowed += count;
  {
    std::lock_guard lock(m_mutex);
    const char one = 1;
    for (const int fd : m_wakeFds) {
      // A full pipe already holds a wake-up.
      [[maybe_unused]] const ssize_t written = ::write(fd, &one, 1);
    }
  }
  m_changed.notify_all();
}

// Takes one token atomically: on a lost race compare_exchange reloads `allowed`, so two sessions
// cannot both take the last token.
bool TFakeRtspCamera::TakeGatedFrame() {
  std::int64_t allowed = m_framesAllowed.load();
  while (allowed > 0) {
    if (m_framesAllowed.compare_exchange_weak(allowed, allowed - 1)) return true;
  }
  return false;
}

// Each pass first joins finished connections, then either waits while at the limit or polls the
// listener for kPollMs and accepts one connection into its own thread.
void TFakeRtspCamera::AcceptLoop() {
  try {
    while (!Stopping()) {
      ReapFinished(false);
      if (m_connections.size() >= kMaxConnections) {
        // Full: the waiting connections stay in the queue until one ends.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return m_stopping.load(); });
        continue;
      }
      pollfd ready{m_listenFd.Get(), POLLIN, 0};
      if (::poll(&ready, 1, kPollMs) <= 0) continue;
      // Accepted sockets are non-blocking, which Receive and Send depend on.
      TUniqueFd fd(::accept4(m_listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd.Valid()) continue;
      ++m_accepted;
      auto connection = std::make_unique<TConnection>();
      connection->fd = std::move(fd);
      TConnection* raw = connection.get();
      // m_open counts running connection threads; each thread lowers it as it ends.
      ++m_open;
      try {
        raw->thread = std::thread([this, raw] {
          try {
            TSession session(*this, raw->fd.Get());
            session.Run();
          } catch (...) {
            // A failing connection ends alone; the camera goes on.
          }
          // The socket is closed inside the thread before finished is set, so the peer sees the
          // close without waiting for the reap.
          raw->fd.Reset();
          --m_open;
          raw->finished = true;
        });
      } catch (...) {
        --m_open;
        continue;  // no thread: the connection is closed as it goes
      }
      m_connections.push_back(std::move(connection));
    }
  } catch (...) {
    // Nothing is accepted any more; Stop() still joins what runs.
  }
}

// Called from the accepting thread and, after that thread is joined, from Stop, so m_connections
// has one user at a time. With `all` set it joins every thread, waiting for those still running.
void TFakeRtspCamera::ReapFinished(bool all) {
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    if (all || (*it)->finished.load()) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = m_connections.erase(it);
    } else {
      ++it;
    }
  }
}

// Appends under the mutex and wakes WaitForRequests; the onRequest callback then runs on the
// connection's thread, outside the lock.
void TFakeRtspCamera::LogRequest(const std::string& head) {
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(head);
  }
  m_changed.notify_all();
  if (m_config.onRequest) m_config.onRequest(head);
}

void TFakeRtspCamera::CountFrame() {
  {
    std::lock_guard lock(m_mutex);
    ++m_framesSent;
  }
  m_changed.notify_all();
}

std::vector<std::string> TFakeRtspCamera::RequestLog() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

// False when the timeout passes first; the count covers every request logged, across connections.
bool TFakeRtspCamera::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

// Counts frames from every connection together, as CountFrame adds them.
bool TFakeRtspCamera::WaitForFrames(std::int64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_framesSent.load() >= count; });
}

}  // namespace norvista
