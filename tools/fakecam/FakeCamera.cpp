/*
 * A loopback HTTP camera for tests that serves JPEG frames, either as one endless multipart stream
 * or as one picture per request, and can misbehave on purpose as `m_config.faults` asks. Start
 * checks the settings, makes or copies the frames and their cut points, listens, and starts
 * AcceptLoop, which gives each connection its own thread running Serve. Serve reads the request
 * head, logs it, and then takes exactly one answer path. Every wait goes through SleepUntil or a
 * poll of kPollMs, so Stop, which sets m_stopping under m_mutex and notifies m_changed, ends them
 * all. m_mutex also guards the request log and the next picture slot that all single-picture
 * clients share.
 */
#include "tools/fakecam/FakeCamera.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "common/Base64.h"
#include "common/Codepage.h"
#include "tools/fakecam/FakeFrames.h"
#include "tools/net/LoopbackListen.h"

namespace norvista {

namespace {

using namespace std::chrono_literals;

// Every poll is this short, so a stop is seen within it.
constexpr int kPollMs = 20;
// A client gets this long to send its request head, of at most this size.
constexpr auto kRequestTimeout = 10s;
constexpr std::size_t kMaxRequestHead = 64 * 1024;
// A client that reads nothing for this long is given up.
constexpr auto kSendStallLimit = 30s;
// A stalled connection is dropped after this long even if nobody stops it.
constexpr auto kStallLimit = 10min;
// After the last byte the camera waits this long for the client's close, so
// the client's unread request bytes never turn the close into a reset.
constexpr auto kLingerLimit = 1s;
// While AcceptLoop holds this many connection records, it stops accepting and sleeps until
// finished ones are reaped.
constexpr std::size_t kMaxConnections = 256;
// The endless header ends by itself after this many lines (about 17 minutes).
constexpr int kEndlessHeaderLines = 1'000'000;
// Every answer says Connection: close, so each response ends with its connection.
constexpr std::string_view kServerHeaders =
    "Server: norvista-fakecam\r\nConnection: close\r\nCache-Control: no-cache\r\n";
// Sent in place of a picture, both for HTML parts and for bad parts.
constexpr std::string_view kNotAPicture = "<html><body>this part is not a picture</body></html>";

// A linear search; an unlisted code gets the word "Status", e.g. 418 gives "HTTP/1.1 418 Status".
const char* Reason(int status) {
  static constexpr std::pair<int, const char*> kReasons[] = {
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {500, "Internal Server Error"},
      {503, "Service Unavailable"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return reason;
  }
  return "Status";
}

// Each character is cast to unsigned char first, because std::tolower on a negative char is
// undefined.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The whole header line is `length` bytes before its CRLF. For example, 100 gives the 19-byte name
// plus 81 x's. Any length up to 19 gives the name plus one x, and 0 gives no line at all.
std::string FillerLine(std::size_t length) {
  static constexpr std::string_view kName = "X-Norvista-Filler: ";
  if (length == 0) return {};
  return std::string(kName) + std::string(length > kName.size() ? length - kName.size() : 1, 'x') + "\r\n";
}

std::string HtmlPage(int status, const std::string& title) {
  return "<html><head><title>" + std::to_string(status) + " " + title + "</title></head><body><h1>" + title +
         "</h1></body></html>\n";
}

// Binary bytes from a fixed seed, so a failing test sees the same ones again.
std::string Garbage(std::size_t size) {
  // An xorshift generator with shifts 13, 17 and 5; each output byte is the state's low byte.
  std::string out(size, '\0');
  std::uint32_t state = 0x9E3779B9u;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state & 0xFF);
  }
  return out;
}

// EINTR is counted here too, so an interrupted call is simply retried like a full buffer.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

// Owned by m_connections. Its thread closes the fd and sets `finished` last, and ReapFinished
// joins and frees the record only after that.
struct TFakeCamera::TConnection {
  TUniqueFd fd;
  std::thread thread;
  std::atomic<bool> finished{false};
};

// `fd` is borrowed from the TConnection. `dripLeft` counts the bytes still to be sent one at a
// time across all Send calls. `head` holds the request head, cut at its end.
struct TFakeCamera::TSession {
  int fd = -1;
  std::size_t dripLeft = 0;
  std::string head;
};

TFakeCamera::TFakeCamera(TFakeCameraConfig config) : m_config(std::move(config)) {}

// Stopping here joins every thread before the members they use are destroyed.
TFakeCamera::~TFakeCamera() { Stop(); }

TStatus TFakeCamera::Start() {
  // A joinable accept thread means a Start without a Stop in between.
  if (m_acceptThread.joinable()) return TStatus::Error(TErrorKind::Argument, "the fake camera runs already");
  // The negated comparison also rejects NaN, and isfinite rejects infinity.
  if (!(m_config.fps >= 0.0) || !std::isfinite(m_config.fps)) {
    return TStatus::Error(TErrorKind::Argument, "fps must be 0 or more");
  }
  if (m_config.boundary.empty() || HasLineBreak(m_config.boundary) || HasLineBreak(m_config.httpVersion) ||
      HasLineBreak(m_config.multipartType) || HasLineBreak(m_config.contentType)) {
    return TStatus::Error(TErrorKind::Argument, "the boundary must not be empty and no header text may break a line");
  }
  if (!m_config.frames.empty()) {
    m_frames = m_config.frames;
  } else if (TStatus made =
                 MakeFakeFrames(m_config.width, m_config.height, m_config.frameCount, m_config.quality, m_frames);
             !made) {
    return made.Wrapped("making the frames");
  }
  // m_cuts runs parallel to m_frames, one cut per frame; Body uses it for truncated frames.
  m_cuts.clear();
  for (const std::string& frame : m_frames) m_cuts.push_back(FakeFrameCut(frame));

  TUniqueFd fd;
  std::uint16_t port = 0;
  if (TStatus listening = ListenOnLoopback(m_config.port, 64, fd, port); !listening) return listening;
  m_listenFd = std::move(fd);
  m_port = port;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = false;
    m_nextSingle = TClock::now();
  }
  // std::thread can throw; in that case the listening socket is closed so nothing waits in its
  // queue.
  try {
    m_acceptThread = std::thread([this] { AcceptLoop(); });
  } catch (const std::exception& e) {
    m_listenFd.Reset();
    return TStatus::Error(TErrorKind::System, std::string("cannot start the accept thread: ") + e.what());
  }
  return TStatus::Ok();
}

void TFakeCamera::Stop() {
  // A camera going down stops accepting first: from here on a connection
  // attempt is refused, none is taken into the queue only to be reset when
  // the listening socket closes. (Shut down, not closed: the accepting
  // thread may be waiting on it.)
  if (m_listenFd.Valid()) ::shutdown(m_listenFd.Get(), SHUT_RDWR);
  {
    // Set under the mutex so that a thread in SleepUntil cannot check the predicate, miss the
    // change and then sleep through the notify.
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  // The accept thread is joined first, so no new connection appears while the rest are reaped.
  if (m_acceptThread.joinable()) m_acceptThread.join();
  // Joins every connection thread. Each sees Stopping within one poll or wait and returns.
  ReapFinished(true);
  m_listenFd.Reset();
}

void TFakeCamera::AcceptLoop() {
  try {
    while (!Stopping()) {
      ReapFinished(false);
      if (m_connections.size() >= kMaxConnections) {
        SleepUntil(TClock::now() + std::chrono::milliseconds(kPollMs));
        continue;
      }
      pollfd ready{m_listenFd.Get(), POLLIN, 0};
      // The short poll timeout lets the loop see a stop; after Stop's shutdown, the accept fails
      // and the loop ends.
      if (::poll(&ready, 1, kPollMs) <= 0) continue;
      TUniqueFd fd(::accept4(m_listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd.Valid()) continue;
      ++m_accepted;
      auto connection = std::make_unique<TConnection>();
      connection->fd = std::move(fd);
      // The raw pointer stays valid for the thread, because moving the unique_ptr into
      // m_connections does not move the object, and the record is freed only after the join.
      TConnection* raw = connection.get();
      ++m_open;
      try {
        raw->thread = std::thread([this, raw] {
          try {
            TSession session;
            session.fd = raw->fd.Get();
            session.dripLeft = m_config.faults.dripBytes;
            Serve(session);
          } catch (...) {
            // A failing connection ends alone; the camera goes on.
          }
          // The thread closes its socket itself, so the peer sees the close as soon as serving
          // ends rather than at the next reap.
          raw->fd.Reset();
          --m_open;
          raw->finished = true;
        });
      } catch (...) {
        // If no thread could be made, `connection` is destroyed at the continue, which closes its
        // fd.
        --m_open;
        continue;  // no thread: the connection is closed as it goes
      }
      m_connections.push_back(std::move(connection));
    }
  } catch (...) {
    // Nothing is accepted any more; Stop() still joins what runs.
  }
}

// With `all` set, it joins every thread whether or not it has finished, and so blocks until they
// end.
void TFakeCamera::ReapFinished(bool all) {
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    if (all || (*it)->finished.load()) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = m_connections.erase(it);
    } else {
      ++it;
    }
  }
}

// The order of the checks decides which fault wins: garbage comes before authentication, and a
// non-2xx status comes before the HTML and endless-header faults.
void TFakeCamera::Serve(TSession& session) {
  const bool complete = ReadRequestHead(session);
  // Even a partial head is logged, but only a complete one gets an answer.
  if (!session.head.empty()) LogRequest(session.head);
  if (!complete) return;

  const TFakeCameraFaults& faults = m_config.faults;
  if (faults.garbageBytes > 0) {
    if (Send(session, Garbage(faults.garbageBytes))) Finish(session.fd);
    return;
  }
  if (!m_config.user.empty() && !Authorized(session.head)) {
    const std::string page = HtmlPage(401, "Unauthorized");
    if (Send(session,
             StatusLine(401) + "WWW-Authenticate: Basic realm=\"norvista-fakecam\"\r\n" + std::string(kServerHeaders) +
                 "Content-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page)) {
      Finish(session.fd);
    }
    return;
  }
  // For example, 302 gets an HTML page and a Location header pointing at the camera's own root on
  // its bound port.
  if (faults.status < 200 || faults.status > 299) {
    const std::string page = HtmlPage(faults.status, Reason(faults.status));
    std::string response = StatusLine(faults.status);
    if (faults.status >= 300 && faults.status <= 399) {
      response += "Location: http://127.0.0.1:" + std::to_string(Port()) + "/\r\n";
    }
    response += std::string(kServerHeaders) +
                "Content-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
    if (Send(session, response)) Finish(session.fd);
    return;
  }
  if (faults.html) {
    const std::string page = HtmlPage(200, "This is no camera");
    if (Send(session, StatusLine(faults.status) + std::string(kServerHeaders) +
                          "Content-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" +
                          page)) {
      Finish(session.fd);
    }
    return;
  }
  if (faults.endlessHeader) {
    ServeEndlessHeader(session);
    return;
  }
  if (m_config.mode == TFakeStreamMode::Single) {
    ServeSingle(session);
  } else {
    ServeMultipart(session);
  }
}

void TFakeCamera::ServeMultipart(TSession& session) {
  const TFakeCameraFaults& faults = m_config.faults;
  std::string contentType = m_config.contentType;
  // An explicit content type replaces the built one. For example, with boundary b and
  // quotedBoundary set, it ends in `boundary="b"`.
  if (contentType.empty()) {
    contentType = m_config.multipartType +
                  "; boundary=" + (m_config.quotedBoundary ? "\"" + m_config.boundary + "\"" : m_config.boundary);
  }
  // The same filler line goes into the main head and into every part head.
  const std::string filler = FillerLine(faults.longHeaderLine);
  if (!Send(session, StatusLine(faults.status) + std::string(kServerHeaders) + "Content-Type: " + contentType + "\r\n" +
                         filler + "\r\n")) {
    return;
  }
  const std::string boundaryLine = (m_config.boundaryDashes ? "--" : "") + m_config.boundary + "\r\n";
  // For example, an fps of 4 gives 250 ms. An fps of 0 gives no pacing, so frames go as fast as
  // the sends allow.
  const auto period =
      m_config.fps > 0 ? std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(1.0 / m_config.fps))
                       : TClock::duration::zero();
  auto next = TClock::now();
  std::string part;
  // Runs until the client goes, a fault ends the stream or the camera stops.
  for (int ordinal = 1; !Stopping(); ++ordinal) {
    // A stallAfter of 0 holds the connection before any frame, N holds it after N frames, and a
    // negative value never holds it.
    if (faults.stallAfter >= 0 && ordinal > faults.stallAfter) {
      StallUntilClosed(session.fd);
      return;
    }
    // After closeEvery frames, the stream ends cleanly through Finish.
    if (faults.closeEvery > 0 && ordinal > faults.closeEvery) break;
    if (period > TClock::duration::zero()) {
      // A client that fell behind gets the next frame now, not a burst.
      if (next + period < TClock::now()) next = TClock::now();
      if (!SleepUntil(next)) return;
      next += period;
    }
    const bool htmlPart = faults.htmlPartEvery > 0 && ordinal % faults.htmlPartEvery == 0;
    // Frames cycle: with 3 frames, ordinal 4 uses index 0 again.
    const std::string_view body =
        htmlPart ? kNotAPicture : Body(static_cast<std::size_t>(ordinal - 1) % m_frames.size(), ordinal);
    part.assign(boundaryLine);
    part += htmlPart ? "Content-Type: text/html\r\n" : "Content-Type: image/jpeg\r\n";
    if (m_config.partLength) part += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    part += filler;
    part += "\r\n";
    // The part head is built first so that a break sends the head plus half the body.
    if (BreaksAt(ordinal)) {
      BreakMidFrame(session, part, body, ordinal == faults.resetAt);
      return;
    }
    part += body;
    part += "\r\n";
    if (!Send(session, part)) return;
    // Only frames sent whole are counted.
    ++m_framesSent;
  }
  Finish(session.fd);
}

void TFakeCamera::ServeSingle(TSession& session) {
  const TFakeCameraFaults& faults = m_config.faults;
  if (m_config.fps > 0) {
    // The camera makes `fps` pictures a second in all, however many clients
    // ask: each request takes the next free slot.
    const auto period = std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(1.0 / m_config.fps));
    // Slots are booked under the lock. For example, at fps 2, three requests arriving at t get t,
    // t+0.5 s and t+1 s.
    TClock::time_point slot;
    {
      std::lock_guard lock(m_mutex);
      slot = std::max(TClock::now(), m_nextSingle);
      m_nextSingle = slot + period;
    }
    if (!SleepUntil(slot)) return;
  }
  // The ordinal counts pictures across all connections, not per client.
  const std::int64_t ordinal = ++m_singleServed;
  const std::string_view body =
      Body(static_cast<std::size_t>((ordinal - 1) % static_cast<std::int64_t>(m_frames.size())),
           static_cast<int>(std::min<std::int64_t>(ordinal, 1'000'000'000)));
  std::string head = StatusLine(faults.status) + std::string(kServerHeaders) + "Content-Type: " +
                     (m_config.contentType.empty() ? std::string("image/jpeg") : m_config.contentType) + "\r\n";
  // NoBlank leaves out the space after the colon. None sends no length, so the body ends with the
  // close.
  switch (m_config.singleLength) {
    case TFakeLengthForm::Header:
      head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      break;
    case TFakeLengthForm::NoBlank:
      head += "Content-Length:" + std::to_string(body.size()) + "\r\n";
      break;
    case TFakeLengthForm::None:
      break;
  }
  head += FillerLine(faults.longHeaderLine);
  head += "\r\n";
  if (const int at = static_cast<int>(std::min<std::int64_t>(ordinal, 1'000'000'000)); BreaksAt(at)) {
    BreakMidFrame(session, head, body, at == faults.resetAt);
    return;
  }
  // A stallAfter of 0 sends only the head and then holds the connection.
  if (faults.stallAfter == 0) {
    if (Send(session, head)) StallUntilClosed(session.fd);
    return;
  }
  head += body;
  if (!Send(session, head)) return;
  ++m_framesSent;
  // A positive stallAfter holds the connection open after the picture instead of finishing.
  if (faults.stallAfter > 0) {
    StallUntilClosed(session.fd);
    return;
  }
  Finish(session.fd);
}

// The head is never ended by a blank line; a line follows every millisecond until the count runs
// out, the client goes or the camera stops.
void TFakeCamera::ServeEndlessHeader(TSession& session) {
  if (!Send(session, StatusLine(m_config.faults.status) + std::string(kServerHeaders))) return;
  for (int line = 1; line <= kEndlessHeaderLines && !Stopping(); ++line) {
    if (!Send(session, "X-Norvista-Filler-" + std::to_string(line) + ": the header goes on\r\n")) return;
    if (!SleepUntil(TClock::now() + 1ms)) return;
  }
}

// A value of 0 disables either fault. If both name the same ordinal, the reset wins, since the
// caller checks resetAt.
bool TFakeCamera::BreaksAt(int ordinal) const {
  const TFakeCameraFaults& faults = m_config.faults;
  return (faults.cutCloseAt > 0 && ordinal == faults.cutCloseAt) || (faults.resetAt > 0 && ordinal == faults.resetAt);
}

// Half the body is sent, e.g. 500 bytes of a 1000-byte frame.
void TFakeCamera::BreakMidFrame(TSession& session, std::string_view head, std::string_view body, bool reset) {
  if (!Send(session, std::string(head) + std::string(body.substr(0, body.size() / 2)))) return;
  // The function returns without Finish. The connection thread's later close, with a zero linger
  // time, then resets the connection.
  if (reset) {
    // Without lingering, the connection's close below sends a reset.
    const linger abort{1, 0};
    ::setsockopt(session.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    return;
  }
  Finish(session.fd);
}

// The configured version is used as given, e.g. "1.0" gives "HTTP/1.0 200 OK\r\n".
std::string TFakeCamera::StatusLine(int status) const {
  return "HTTP/" + m_config.httpVersion + " " + std::to_string(status) + " " + Reason(status) + "\r\n";
}

// A bad part wins over truncation. The returned view points into m_frames or a constant, so it
// stays valid while the camera is configured.
std::string_view TFakeCamera::Body(std::size_t index, int ordinal) const {
  const TFakeCameraFaults& faults = m_config.faults;
  if (faults.badPartEvery > 0 && ordinal % faults.badPartEvery == 0) return kNotAPicture;
  const std::string& frame = m_frames[index];
  if (faults.truncateEvery > 0 && ordinal % faults.truncateEvery == 0) {
    return std::string_view(frame).substr(0, m_cuts[index]);
  }
  return frame;
}

// The header name and scheme are matched without regard to case, lines may end with LF or CRLF,
// and any one matching line is enough. The token itself must equal the encoded credentials byte
// for byte.
bool TFakeCamera::Authorized(std::string_view head) const {
  const std::string expected = BasicAuthorization(m_config.user, m_config.password).substr(std::strlen("Basic "));
  while (!head.empty()) {
    const std::size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!StartsWithNoCase(line, "Authorization:")) continue;
    std::string_view value = SkipBlanks(line.substr(std::strlen("Authorization:")));
    if (!StartsWithNoCase(value, "Basic")) continue;
    value.remove_prefix(std::strlen("Basic"));
    const std::size_t before = value.size();
    value = SkipBlanks(value);
    if (value.size() == before) continue;  // "Basicxyz" is another scheme
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value == expected) return true;
  }
  return false;
}

// The result starts with "Basic ", which Authorized strips before comparing.
std::string TFakeCamera::BasicAuthorization(std::string_view user, std::string_view password) {
  // Credentials travel as Windows-1251 bytes, as the recorder sends them.
  return "Basic " + Base64Encode(Utf8ToCp1251(std::string(user) + ":" + std::string(password)));
}

// The notify comes after the lock is released and wakes WaitForRequests. The callback runs on the
// connection's thread with no lock held.
void TFakeCamera::LogRequest(const std::string& head) {
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(head);
  }
  m_changed.notify_all();
  if (m_config.onRequest) m_config.onRequest(head);
}

// Returns a copy taken under the lock, so callers never see a list that is still growing.
std::vector<std::string> TFakeCamera::RequestLog() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

// It shares m_changed with stop notices, and the predicate is checked again on every wake. The
// result is true only if `count` is reached before the timeout.
bool TFakeCamera::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

// Returns true only when a blank line ends the head. Any bytes after it, such as a body, are cut
// off and never read.
bool TFakeCamera::ReadRequestHead(TSession& session) {
  const auto deadline = TClock::now() + kRequestTimeout;
  char chunk[4096];
  while (!Stopping() && session.head.size() < kMaxRequestHead && TClock::now() < deadline) {
    pollfd ready{session.fd, POLLIN, 0};
    if (::poll(&ready, 1, kPollMs) <= 0) continue;
    const ssize_t got = ::recv(session.fd, chunk, sizeof chunk, 0);
    if (got == 0) return false;
    if (got < 0) {
      if (WouldBlock(errno)) continue;
      return false;
    }
    // A head may end with a bare LF LF as well; the earlier end wins.
    const std::size_t searchFrom = session.head.size() >= 3 ? session.head.size() - 3 : 0;
    session.head.append(chunk, static_cast<std::size_t>(got));
    std::size_t end = std::string::npos;
    if (const std::size_t crlf = session.head.find("\r\n\r\n", searchFrom); crlf != std::string::npos) end = crlf + 4;
    // When no CRLF terminator was found, `end` is npos, so any LF LF is accepted.
    if (const std::size_t lf = session.head.find("\n\n", searchFrom); lf != std::string::npos && lf + 2 < end) {
      end = lf + 2;
    }
    if (end != std::string::npos) {
      session.head.resize(end);
      return true;
    }
  }
  return false;
}

// Dripping spans calls: with dripBytes set to 10, a 4-byte first send drips all 4, and the next
// send drips 6 more before sending the rest at once.
bool TFakeCamera::Send(TSession& session, std::string_view bytes) {
  while (session.dripLeft > 0 && !bytes.empty()) {
    if (!SendNow(session.fd, bytes.substr(0, 1))) return false;
    bytes.remove_prefix(1);
    --session.dripLeft;
    if (!SleepUntil(TClock::now() + m_config.faults.dripPause)) return false;
  }
  return SendNow(session.fd, bytes);
}

// MSG_NOSIGNAL makes a closed peer an error instead of SIGPIPE. Sending fails after
// kSendStallLimit passes with no byte accepted.
bool TFakeCamera::SendNow(int fd, std::string_view bytes) {
  auto lastProgress = TClock::now();
  while (!bytes.empty()) {
    if (Stopping()) return false;
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      lastProgress = TClock::now();
      continue;
    }
    if (sent < 0 && WouldBlock(errno)) {
      if (TClock::now() - lastProgress > kSendStallLimit) return false;
      // The poll's result is ignored; the loop simply tries the send again.
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, kPollMs);
      continue;
    }
    return false;
  }
  return true;
}

// Client bytes are read and thrown away, holding the connection until the client closes, an error
// occurs, the camera stops or kStallLimit passes.
void TFakeCamera::StallUntilClosed(int fd) {
  const auto until = TClock::now() + kStallLimit;
  char scratch[4096];
  while (!Stopping() && TClock::now() < until) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, kPollMs) <= 0) continue;
    const ssize_t got = ::recv(fd, scratch, sizeof scratch, 0);
    if (got == 0 || (got < 0 && !WouldBlock(errno))) return;
  }
}

// Only the write side is shut here; the socket itself is closed by the connection thread after
// Serve returns.
void TFakeCamera::Finish(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = TClock::now() + kLingerLimit;
  char scratch[4096];
  while (!Stopping() && TClock::now() < until) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, kPollMs) <= 0) continue;
    const ssize_t got = ::recv(fd, scratch, sizeof scratch, 0);
    if (got == 0 || (got < 0 && !WouldBlock(errno))) return;
  }
}

// Returns false when woken by a stop and true once `until` is reached. Other notifies, such as
// those from LogRequest, fail the predicate and do not end the sleep.
bool TFakeCamera::SleepUntil(TClock::time_point until) {
  std::unique_lock lock(m_mutex);
  return !m_changed.wait_until(lock, until, [this] { return m_stopping.load(); });
}

}  // namespace norvista
