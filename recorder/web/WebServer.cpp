/*
 * Serves the recorder's web access over HTTP or HTTPS with Boost.Beast: the login form and session
 * cookie, the pages, JSON about cameras and the archive, live MJPEG streams, grid snapshots,
 * server-sent status events, archive playback and Matroska export downloads. TImpl accepts sockets
 * on one network thread, admits each under a total and a per-address cap, and tracks every
 * TConnection by weak pointer so that a half-second sweep can close streams that stalled or
 * outlived their session. Hub news arrives on the hub's thread and is posted to the network
 * thread, where it wakes connections parked in frameWaiters or statusWaiters. Password hashing,
 * archive listing and export each run on their own single-thread pool and post results back to the
 * network thread. Start binds and launches the thread; Stop closes everything there, joins the
 * thread and then drains the pools.
 */
#include "recorder/web/WebServer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "common/UniqueFd.h"
#include "recorder/archive/Archive.h"
#include "recorder/archive/export/MatroskaExport.h"
#include "recorder/web/WebAccess.h"
#include "recorder/web/WebPages.h"
#include "recorder/web/WebText.h"
#include "recorder/web/WebUsers.h"

namespace norvista::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using TErrorCode = boost::system::error_code;

namespace {

// Cookie name read back by SessionUser and written by SessionCookie; both sides must agree.
constexpr const char* kSessionCookie = "nvsession";
// Each multipart part opens with "--" plus this word, and PlayEnd closes a playback with "--" plus
// this word plus "--".
constexpr const char* kBoundary = "norvistaframe";
// Gaps between recorded frames longer than this are shortened in playback.
constexpr std::int64_t kMaxPlaybackPauseMs = 2000;
// A grid picture's request waits this long for a newer frame.
constexpr int kSnapshotWaitSeconds = 10;
// An export file goes out in pieces of at most 256 KiB, one write each, so the stall check sees
// progress piece by piece.
constexpr std::size_t kExportChunk = 256 * 1024;
// Logins queued or running on the hashing thread; at this count a further login is answered 503
// before its attempt is counted.
constexpr int kMaxPendingLogins = 16;

// Builds {"cameras":[...]} with every string field escaped by JsonString and connected as a bare
// boolean; an empty list gives {"cameras":[]}. /api/cameras and every /events message share this
// text.
std::string StateJson(const std::vector<TWebCameraState>& cameras) {
  std::string json = "{\"cameras\":[";
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    const auto& c = cameras[i];
    if (i > 0) json += ',';
    json += "{\"name\":" + JsonString(c.name) + ",\"address\":" + JsonString(c.address) +
            ",\"connection\":" + JsonString(c.connection) + ",\"connected\":" + (c.connected ? "true" : "false") +
            ",\"fps\":" + JsonString(c.fps) + ",\"recording\":" + JsonString(c.recording) +
            ",\"motion\":" + JsonString(c.motion) + ",\"disk\":" + JsonString(c.disk) + "}";
  }
  return json + "]}";
}

// Keeps the first ten characters of TimeText, the date form that /api/days lists and /api/scenes
// takes back as its day.
std::string DayText(TDateTime day) { return TimeText(day).substr(0, 10); }

}  // namespace

// Declared ahead because TImpl holds weak pointers to connections defined below it.
class TConnection;

// State shared by the server and all its connections; the fields marked network thread only are
// touched from handlers on the I/O thread alone.
struct TWebServer::TImpl {
  TImpl(TWebSettings s, TWebHub& h, const TClock& c)
      : settings(std::move(s)), hub(h), clock(c), access(c, settings.sessionMinutes) {}

  // Called on the hub's thread; it only posts, so the waiter lists are never touched off the
  // network thread.
  void OnNews(TWebHub::TNews news, const std::string& camera);
  // Re-arms itself after each completion until the acceptor closes or the server stops.
  void Accept();
  // Counts a new connection from `address` in, unless the caps say no.
  bool Admit(const std::string& address);
  // Called from a connection's destructor; undoes one successful Admit for that address.
  void Release(const std::string& address);
  // Every half second: streams whose session ended or whose viewer stalled
  // are closed.
  void Sweep();
  // Closes every stream whose last request carried this session token.
  void EndSessionStreams(const std::string& token);
  // Wakes and forgets the connections waiting for a newer frame of that camera.
  void WakeFrameWaiters(const std::string& camera);
  // Wakes and forgets the connections waiting for a new status version.
  void WakeStatusWaiters();

  TWebSettings settings;
  TWebHub& hub;
  const TClock& clock;
  // Built with the clock and session length; holds sessions and login throttling.
  TWebAccess access;

  // Before the I/O context: handlers it still holds at its end release
  // connections, which count themselves down and may hold a TLS stream.
  std::atomic<int> hashesPending{0};
  // Set once by Stop and read from any thread: reads, writes, playback timers and export progress
  // all end on it.
  std::atomic<bool> stopping{false};
  // One export at a time for the whole server: taken by compare-exchange in StartExport, given
  // back on the export thread.
  std::atomic<bool> exportBusy{false};
  // Changed only under addressMutex, but atomic so Connections() reads it without the lock.
  std::atomic<int> connections{0};
  std::mutex addressMutex;
  // An address's entry goes when its count reaches zero, so the map holds only addresses with open
  // connections.
  std::map<std::string, int> perAddress;  // open connections by client address
  // Present only with HTTPS settings; it decides each connection's stream type and adds Secure to
  // the cookie.
  std::optional<asio::ssl::context> tls;

  // Concurrency hint 1: only ioThread runs this context.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer sweepTimer{io};
  // The port actually bound, read back after listen, so a configured port of 0 reports the one the
  // system chose.
  std::uint16_t port = 0;
  std::thread ioThread;
  // Each pool has one thread, so hashes, exports and archive reads each queue and run one after
  // another.
  asio::thread_pool hashPool{1};
  asio::thread_pool exportPool{1};
  asio::thread_pool archivePool{1};
  // Guards against a second Start and a Stop without Start.
  bool started = false;

  // Network thread only.
  std::list<std::weak_ptr<TConnection>> open;
  // A connection appears once for each time it parked; waking moves the whole camera's list out.
  std::map<std::string, std::vector<std::weak_ptr<TConnection>>> frameWaiters;
  // Connections waiting for the status version to change.
  std::vector<std::weak_ptr<TConnection>> statusWaiters;
};

// One client connection, on the network thread only (the hashing and export
// threads hand their results back to it by posting). Reads a request, answers
// it and reads the next, or turns into a stream (live picture, events,
// playback, export) that ends with the connection.
class TConnection : public std::enable_shared_from_this<TConnection> {
 public:
  using TResponse = http::response<http::string_body>;

  // `address`: the client's, already admitted (TImpl::Admit).
  TConnection(TWebServer::TImpl& server, tcp::socket socket, std::string address)
      : m_server(server), m_address(std::move(address)) {
    // The TLS stream wraps the socket with the server's shared context; without TLS the plain
    // stream takes the socket alone.
    if (m_server.tls)
      m_tls = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(std::move(socket), *m_server.tls);
    else
      m_plain = std::make_unique<beast::tcp_stream>(std::move(socket));
  }
  // Runs when the last handler holding the connection has finished: a viewer still registered is
  // removed from the hub and the admission slot is freed.
  ~TConnection() {
    if (!m_viewing.empty()) m_server.hub.RemoveViewer(m_viewing);
    m_server.Release(m_address);
  }

  // With TLS the handshake must finish within the request timeout; a failed handshake drops the
  // last reference and the destructor cleans up.
  void Run() {
    if (m_tls) {
      Tcp().expires_after(std::chrono::seconds(m_server.settings.requestTimeoutSeconds));
      m_tls->async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](TErrorCode ec) {
        if (!ec) self->Read();
      });
    } else {
      Read();
    }
  }

  // Errors are ignored so Close may run more than once; pending reads, writes and timer waits then
  // complete with errors and release their references.
  void Close() {
    TErrorCode ec;
    Tcp().socket().shutdown(tcp::socket::shutdown_both, ec);
    Tcp().socket().close(ec);
    if (m_timer) m_timer->cancel();
  }

  // News from the hub, on the network thread.
  void OnFrame() {
    // Called by WakeFrameWaiters; a connection whose mode has changed since it parked ignores the
    // wake.
    if (m_mode == TMode::Live) LiveNext();
    if (m_mode == TMode::Snapshot) SnapshotTry(false);
  }
  // Called by WakeStatusWaiters; only an events stream acts on it.
  void OnStatus() {
    if (m_mode == TMode::Events) EventsNext();
  }

  // From the sweep, on the network thread.
  void Check(std::int64_t tickMs) {
    // Plain request connections rely on the stream timeouts instead of the sweep.
    if (m_mode == TMode::Requests) return;
    // A stream ends once its session expires or is closed.
    if (!m_session.empty() && !m_server.access.Alive(m_session)) return Close();
    // m_writing is true only while a WriteParts write is pending; for example with stallSeconds
    // 10, a write that moved no byte for 10000 ms of ticks is closed.
    if (m_writing && tickMs - m_progressTickMs >= std::int64_t{m_server.settings.stallSeconds} * 1000) Close();
  }
  // A stream of that session (logout): closed.
  void EndIfSession(const std::string& token) {
    // Only streams end here; the logout request itself runs in Requests mode and gets its
    // redirect.
    if (m_mode != TMode::Requests && m_session == token) Close();
  }

 private:
  // Requests is plain request and answer; every other mode is a stream or a long wait that the
  // sweep watches.
  enum class TMode { Requests, Live, Snapshot, Events, Playback, Export };

  // The TCP layer beneath TLS or the plain stream, where timeouts and socket options are set.
  beast::tcp_stream& Tcp() { return m_tls ? beast::get_lowest_layer(*m_tls) : *m_plain; }
  // Calls f with the concrete stream so each templated Beast or Asio operation is built for both
  // stream types.
  template <class F>
  void WithStream(F&& f) {
    if (m_tls)
      f(*m_tls);
    else
      f(*m_plain);
  }

  // A fresh parser for each request, since a parser handles one message; header and body limits
  // and the request timeout bound what a client can send or hold open.
  void Read() {
    m_parser.emplace();
    m_parser->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    m_parser->body_limit(kMaxBodyBytes);
    Tcp().expires_after(std::chrono::seconds(m_server.settings.requestTimeoutSeconds));
    WithStream([&](auto& stream) {
      http::async_read(stream, m_buffer, *m_parser,
                       [self = shared_from_this()](TErrorCode ec, std::size_t) { self->OnRead(ec); });
    });
  }

  // Ends, timeouts, resets and a stopping server close quietly; other errors are the parser
  // refusing the request.
  void OnRead(TErrorCode ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || m_server.stopping) {
      Close();
      return;
    }
    if (ec) {
      // A request the parser refused: say which kind of fault, then close.
      http::status status = http::status::bad_request;
      if (ec == http::error::header_limit) status = http::status::request_header_fields_too_large;
      if (ec == http::error::body_limit) status = http::status::payload_too_large;
      // keepAlive is false, so Send closes the connection after this answer.
      Send(Text(status, "text/plain; charset=utf-8", "Запрос отклонён\n", false));
      return;
    }
    // Moves the parsed request out of the parser; the next Read makes a new one.
    Handle(m_parser->release());
  }

  // HTTP/1.1 answer with the headers every plain answer shares; the connection is kept only when
  // both the caller and the client's request allow it.
  TResponse Text(http::status status, const char* type, std::string body, bool keepAlive = true) {
    TResponse res{status, 11};
    res.set(http::field::server, "Norvista");
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.set(http::field::x_frame_options, "DENY");
    res.set("X-Content-Type-Options", "nosniff");
    // Lets pages run their inline style and script and show blob: images, and nothing from other
    // origins.
    res.set("Content-Security-Policy", "default-src 'self' 'unsafe-inline'; img-src 'self' blob:");
    res.body() = std::move(body);
    res.keep_alive(keepAlive && m_keepAlive);
    res.prepare_payload();
    return res;
  }
  TResponse Json(std::string body) {
    return Text(http::status::ok, "application/json; charset=utf-8", std::move(body));
  }
  TResponse Html(std::string body) { return Text(http::status::ok, "text/html; charset=utf-8", std::move(body)); }
  // Errors carry a JSON object with one "error" string.
  TResponse Error(http::status status, const std::string& message) {
    return Text(status, "application/json; charset=utf-8", "{\"error\":" + JsonString(message) + "}");
  }
  // 303 makes the browser follow with GET after the login or logout POST.
  TResponse Redirect(const std::string& to) {
    TResponse res = Text(http::status::see_other, "text/plain; charset=utf-8", "");
    res.set(http::field::location, to);
    return res;
  }

  // The response lives in a member until the write finishes; after a kept-alive answer the next
  // request is read on the same connection, otherwise it closes.
  void Send(TResponse res) {
    m_response = std::make_shared<TResponse>(std::move(res));
    Tcp().expires_after(std::chrono::seconds(kWriteTimeoutSeconds));
    WithStream([&](auto& stream) {
      http::async_write(stream, *m_response, [self = shared_from_this()](TErrorCode ec, std::size_t) {
        if (ec || !self->m_response->keep_alive()) {
          self->Close();
          return;
        }
        self->m_response.reset();
        self->Read();
      });
    });
  }

  // The head of an endless or long answer, written as Beast serializes it;
  // the body follows in parts of the connection's own.
  void SendHead(http::status status, const std::string& type, const std::function<void()>& then,
                std::optional<std::uint64_t> length = std::nullopt, const std::string& disposition = {}) {
    // Only the header is built here; text << head.base() serializes it, and the body follows as
    // raw parts from the connection's own buffers.
    http::response<http::empty_body> head{status, 11};
    head.set(http::field::server, "Norvista");
    head.set(http::field::content_type, type);
    head.set(http::field::cache_control, "no-store");
    head.set("X-Content-Type-Options", "nosniff");
    if (!disposition.empty()) head.set(http::field::content_disposition, disposition);
    // Given only for exports; without a length the body runs until the connection closes.
    if (length) head.content_length(*length);
    // Every stream ends with its connection, which the client is told up front.
    head.keep_alive(false);
    std::ostringstream text;
    text << head.base();
    m_head = text.str();
    WriteParts({asio::buffer(m_head)}, then);
  }

  // Only one write at a time: the buffer list and every buffer it points to (m_head, m_partHead,
  // m_frame, m_event, m_chunk) must stay unchanged until `then` runs.
  void WriteParts(std::vector<asio::const_buffer> parts, std::function<void()> then) {
    m_parts = std::move(parts);
    Tcp().expires_after(std::chrono::seconds(kWriteTimeoutSeconds));
    // The sweep closes a viewer whose write moved no byte for stallSeconds;
    // each piece the socket takes is progress.
    m_writing = true;
    m_progressBytes = 0;
    m_progressTickMs = m_server.clock.TickMs();
    // Asio calls this with the bytes written so far before each piece; any increase moves the
    // progress mark the sweep reads.
    const auto progress = [this](const TErrorCode& ec, std::size_t done) -> std::size_t {
      if (done > m_progressBytes) {
        m_progressBytes = done;
        m_progressTickMs = m_server.clock.TickMs();
      }
      // transfer_all keeps writing until every byte has gone or an error occurs.
      return asio::transfer_all()(ec, done);
    };
    WithStream([&](auto& stream) {
      asio::async_write(stream, m_parts, progress,
                        [self = shared_from_this(), then = std::move(then)](TErrorCode ec, std::size_t) {
                          // Cleared before anything else so the sweep stops timing this write.
                          self->m_writing = false;
                          if (ec || self->m_server.stopping) {
                            self->Close();
                            return;
                          }
                          // Waiting for the next frame or event has no
                          // time limit.
                          self->Tcp().expires_never();
                          then();
                        });
    });
  }

  // The user of the request's session, whose token is kept: a stream this
  // request starts ends with that session.
  std::optional<std::string> SessionUser(const http::request<http::string_body>& req) {
    // Cleared first so a request without a valid session leaves no token from an earlier request
    // behind.
    m_session.clear();
    const auto cookie = req.find(http::field::cookie);
    if (cookie == req.end()) return std::nullopt;
    // An absent cookie header or an empty nvsession value both mean no user.
    std::string token = CookieValue(std::string_view(cookie->value().data(), cookie->value().size()), kSessionCookie);
    if (token.empty()) return std::nullopt;
    // Touch yields the user for a live token; only then is the token kept for stream ending.
    auto user = m_server.access.Touch(token);
    if (user) m_session = std::move(token);
    return user;
  }

  // A stream's socket keeps little in the kernel: a viewer who stops reading
  // then stalls the write soon, and the sweep sees it.
  void BoundSendBuffer() {
    // Failure to shrink the buffer is ignored; the stream still works, only stalls show later.
    TErrorCode ignored;
    Tcp().socket().set_option(asio::socket_base::send_buffer_size(kStreamSendBufferBytes), ignored);
  }

  // With TLS a new session gives "nvsession=TOKEN; Path=/; HttpOnly; SameSite=Strict; Secure";
  // logout passes an empty token with expire, adding Max-Age=0 so the browser drops it.
  std::string SessionCookie(const std::string& token, bool expire) {
    std::string cookie = std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
    if (m_server.tls) cookie += "; Secure";
    if (expire) cookie += "; Max-Age=0";
    return cookie;
  }

  // Order matters: /login needs no session, every other path needs one; logout is the only POST;
  // the rest are GETs, and those past the camera-free ones need a known cam.
  void Handle(http::request<http::string_body> req) {
    m_keepAlive = req.keep_alive();
    const std::string target(req.target());
    const auto qmark = target.find('?');
    const std::string path = target.substr(0, qmark);
    // The query stays in a member because later steps read cam, after, day, from and to from it.
    m_query = qmark == std::string::npos ? std::map<std::string, std::string>{}
                                         : ParseQuery(std::string_view(target).substr(qmark + 1));
    const bool get = req.method() == http::verb::get;
    const bool post = req.method() == http::verb::post;

    if (path == "/login") {
      if (get) return Send(Html(LoginPage("")));
      if (post) return Login(req.body());
      return Send(Error(http::status::method_not_allowed, "Метод не поддерживается"));
    }
    const auto user = SessionUser(req);
    if (!user) {
      // A browser asking for a page is sent to the login form; anything
      // else is told it needs one.
      if (get && (path == "/" || path == "/grid" || path == "/live" || path == "/archive"))
        return Send(Redirect("/login"));
      return Send(Error(http::status::unauthorized, "Нужен вход"));
    }
    if (path == "/logout" && post) {
      // The session's streams end with it.
      m_server.access.CloseSession(m_session);
      m_server.EndSessionStreams(m_session);
      TResponse res = Redirect("/login");
      res.set(http::field::set_cookie, SessionCookie("", true));
      return Send(std::move(res));
    }
    // Any method other than GET, and POST to anything but /logout, is refused here.
    if (!get) return Send(Error(http::status::method_not_allowed, "Метод не поддерживается"));

    if (path == "/") return Send(Html(StatusPage(*user)));
    if (path == "/grid") return Send(Html(GridPage()));
    if (path == "/api/cameras") return Send(Json(StateJson(m_server.hub.Cameras())));
    if (path == "/events") return StartEvents();

    // Each remaining path names a camera by cam, so an unknown camera gets 404 before the path is
    // even checked.
    TWebCameraState camera;
    if (!m_server.hub.FindCamera(m_query["cam"], camera))
      return Send(Error(http::status::not_found, "Нет такой камеры"));
    if (path == "/live") return Send(Html(LivePage(camera.name)));
    if (path == "/archive") return Send(Html(ArchivePage(camera.name)));
    if (path == "/stream") return StartLive(camera.name);
    if (path == "/snapshot") return StartSnapshot(camera.name);
    if (path == "/api/days") return Days(camera);
    if (path == "/api/scenes") return Scenes(camera);
    if (path == "/play") return StartPlayback(camera);
    if (path == "/api/export") return StartExport(camera);
    return Send(Error(http::status::not_found, "Нет такой страницы"));
  }

  // --- login -------------------------------------------------------------

  void Login(const std::string& body) {
    // Logins queued for the hash are bounded too: each costs the hashing
    // thread a tenth of a second.
    if (m_server.hashesPending.load() >= kMaxPendingLogins)
      return Send(Error(http::status::service_unavailable, "Слишком много входов сразу, повторите позже"));
    // The attempt counts before its check: logins sent at once are slowed
    // like logins sent one after another.
    const std::int64_t wait = m_server.access.BeginLogin(m_address);
    // A positive wait is in seconds, for the page text and Retry-After alike; nothing goes to the
    // hashing thread.
    if (wait > 0) {
      TResponse res = Text(http::status::too_many_requests, "text/html; charset=utf-8",
                           LoginPage("Слишком много неудачных попыток, подождите " + std::to_string(wait) + " с"));
      res.set(http::field::retry_after, std::to_string(wait));
      return Send(std::move(res));
    }
    // Counted here on the network thread and given back on the hashing thread once the check ends.
    ++m_server.hashesPending;
    // The form body is URL-encoded like a query string; a missing field reads as empty.
    auto form = ParseQuery(body);
    // The slow hash runs on the hashing thread; the answer comes back here.
    asio::post(m_server.hashPool, [self = shared_from_this(), user = form["user"], password = form["password"]] {
      // The users file is read on each attempt, on the hashing thread.
      const auto users = LoadUsers(self->m_server.settings.usersFile);
      const auto it = users.find(user);
      // An unknown name costs the same time as a wrong password.
      static const std::string dummy = HashPassword("-");
      // VerifyPassword always runs first and the name check comes after, so both failures take one
      // hash.
      const bool ok = VerifyPassword(password, it == users.end() ? dummy : it->second) && it != users.end();
      --self->m_server.hashesPending;
      asio::post(self->m_server.io, [self, user, ok] { self->LoginDone(user, ok); });
    });
  }

  // Runs on the network thread after the hash; a failure answers 401 with the login form again.
  void LoginDone(const std::string& user, bool ok) {
    if (!ok)
      return Send(Text(http::status::unauthorized, "text/html; charset=utf-8", LoginPage("Неверное имя или пароль")));
    m_server.access.LoginSucceeded(m_address);
    const std::string token = m_server.access.OpenSession(user);
    // An empty token means no session could be opened; the user gets 503 and no cookie.
    if (token.empty()) return Send(Error(http::status::service_unavailable, "Нет источника случайных чисел"));
    TResponse res = Redirect("/");
    res.set(http::field::set_cookie, SessionCookie(token, false));
    Send(std::move(res));
  }

  // --- live ----------------------------------------------------------------

  void StartLive(const std::string& camera) {
    // Set before the head so a stalled viewer is caught soon.
    BoundSendBuffer();
    m_viewing = camera;
    // The camera is registered as viewed until the destructor removes it.
    m_server.hub.AddViewer(camera);
    m_mode = TMode::Live;
    // Busy during the head write, so a frame wake in the meantime does nothing and LiveNext looks
    // again afterwards.
    m_busy = true;
    SendHead(http::status::ok, std::string("multipart/x-mixed-replace; boundary=") + kBoundary,
             [this, self = shared_from_this()] {
               m_busy = false;
               WatchClose();
               LiveNext();
             });
  }

  // An endless stream waits for news without a pending write; this wait,
  // which holds the connection, ends it when the viewer goes (or sends
  // anything, which a stream's client never does).
  void WatchClose() {
    // The wait holds a reference, so the connection lives while parked; data or EOF from the
    // client and Close both end it.
    Tcp().socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](TErrorCode) { self->Close(); });
  }

  // Writes the latest frame when it is newer than the one written last, or
  // waits for the next; never more than one write at a time, so a slow
  // viewer just skips frames.
  void LiveNext() {
    // A write is in flight; its completion calls LiveNext again.
    if (m_busy) return;
    auto frame = m_server.hub.LatestFrame(m_viewing);
    // No frame yet, or none newer than the last written: the connection parks until the hub
    // reports one.
    if (!frame || frame->seq <= m_lastSeq) {
      m_server.frameWaiters[m_viewing].push_back(weak_from_this());
      return;
    }
    // Sequence numbers only rise here, so a frame is never sent twice.
    m_lastSeq = frame->seq;
    m_busy = true;
    WriteFramePart(std::move(frame), [this, self = shared_from_this()] {
      m_busy = false;
      LiveNext();
    });
  }

  // Part for a 5000-byte JPEG: "--norvistaframe", CRLF, Content-Type, "Content-Length: 5000", a
  // blank line, the bytes, then CRLF; m_frame keeps the bytes alive for the write.
  void WriteFramePart(std::shared_ptr<const TWebFrame> frame, std::function<void()> then) {
    m_frame = std::move(frame);
    m_partHead = std::string("--") + kBoundary +
                 "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(m_frame->jpeg.size()) + "\r\n\r\n";
    WriteParts({asio::buffer(m_partHead), asio::buffer(m_frame->jpeg), asio::buffer("\r\n", 2)},
               [this, then = std::move(then)] {
                 // The frame is released as soon as it is written, not held until the next.
                 m_frame.reset();
                 then();
               });
  }

  // --- one picture of the grid ----------------------------------------------

  void StartSnapshot(const std::string& camera) {
    // A long poll, not a stream: one answer, then the connection goes back to requests.
    m_viewing = camera;
    m_server.hub.AddViewer(camera);
    m_mode = TMode::Snapshot;
    // A missing or unreadable after leaves 0, so any frame answers at once; after=41 waits for
    // sequence 42 or later.
    m_lastSeq = 0;
    try {
      m_lastSeq = std::stoull(m_query["after"]);
    } catch (...) {
    }
    // After kSnapshotWaitSeconds with no newer frame the answer is 204.
    m_timer = std::make_unique<asio::steady_timer>(m_server.io);
    m_timer->expires_after(std::chrono::seconds(kSnapshotWaitSeconds));
    m_timer->async_wait([self = shared_from_this()](TErrorCode ec) {
      // After an answer the mode is Requests, so a timer that fires late does nothing.
      if (!ec && self->m_mode == TMode::Snapshot) self->SnapshotTry(true);
    });
    // A newer frame may already be there; otherwise the connection parks below.
    SnapshotTry(false);
  }

  void SnapshotTry(bool timedOut) {
    auto frame = m_server.hub.LatestFrame(m_viewing);
    if (frame && frame->seq > m_lastSeq) {
      SnapshotEnd();
      // The body is a copy of the JPEG bytes; X-Frame-Seq gives the sequence a following request
      // can pass as after.
      TResponse res = Text(http::status::ok, "image/jpeg", frame->jpeg);
      res.set("X-Frame-Seq", std::to_string(frame->seq));
      return Send(std::move(res));
    }
    if (timedOut) {
      SnapshotEnd();
      return Send(Text(http::status::no_content, "text/plain", ""));
    }
    // Parked like a live viewer; a wake after the answer finds mode Requests and is ignored.
    m_server.frameWaiters[m_viewing].push_back(weak_from_this());
  }

  void SnapshotEnd() {
    // Back to requests first so neither the timer nor a later wake answers a second time.
    m_mode = TMode::Requests;
    m_timer->cancel();
    m_server.hub.RemoveViewer(m_viewing);
    // Cleared so the destructor does not remove the viewer again.
    m_viewing.clear();
  }

  // --- events ----------------------------------------------------------------

  void StartEvents() {
    BoundSendBuffer();
    m_mode = TMode::Events;
    m_busy = true;
    SendHead(http::status::ok, "text/event-stream; charset=utf-8", [this, self = shared_from_this()] {
      m_busy = false;
      WatchClose();
      EventsNext();
    });
  }

  void EventsNext() {
    if (m_busy) return;
    // Only the version is compared; changes in between that land on one version send one message.
    const std::uint64_t version = m_server.hub.StatusVersion();
    if (version == m_statusVersion) {
      m_server.statusWaiters.push_back(weak_from_this());
      return;
    }
    m_statusVersion = version;
    // One server-sent event: "data: " plus the whole state JSON, ended by a blank line.
    m_event = "data: " + StateJson(m_server.hub.Cameras()) + "\n\n";
    m_busy = true;
    WriteParts({asio::buffer(m_event)}, [this, self = shared_from_this()] {
      m_busy = false;
      EventsNext();
    });
  }

  // --- archive ---------------------------------------------------------------

  std::unique_ptr<archive::TCameraArchive> OpenArchive(const TWebCameraState& camera, std::string& error) {
    archive::TCameraSource source;
    if (!archive::ReadCameraSource(camera.settingsFile, source, error)) return nullptr;
    auto arch = std::make_unique<archive::TCameraArchive>(source);
    arch->Rescan();
    return arch;
  }

  // Listing a camera's folder walks the disk, which may take long for a big
  // archive: it runs on the archive thread, the answer goes out from here.
  void ArchiveAnswer(std::function<TResponse()> work) {
    asio::post(m_server.archivePool, [self = shared_from_this(), work = std::move(work)] {
      auto res = std::make_shared<TResponse>(work());
      asio::post(self->m_server.io, [self, res] { self->Send(std::move(*res)); });
    });
  }

  void Days(const TWebCameraState& camera) {
    // The camera is copied into the work, since the reference argument ends with this call.
    ArchiveAnswer([this, camera] { return DaysAnswer(camera); });
  }

  TResponse DaysAnswer(const TWebCameraState& camera) {
    std::string error;
    auto arch = OpenArchive(camera, error);
    if (!arch) return Error(http::status::internal_server_error, "Архив не читается");
    std::string json = "{\"camera\":" + JsonString(camera.name) + ",\"days\":[";
    const auto days = arch->Days();
    // Days joined by commas as date strings.
    for (std::size_t i = 0; i < days.size(); ++i) json += (i ? "," : "") + JsonString(DayText(days[i]));
    return Json(json + "]}");
  }

  void Scenes(const TWebCameraState& camera) {
    TDateTime day = 0;
    // The day is parsed as a time; ScenesAnswer gets DateOf of it as the start of that day.
    if (!ParseTimeText(m_query["day"], day)) return Send(Error(http::status::bad_request, "Нужен день: ГГГГ-ММ-ДД"));
    ArchiveAnswer([this, camera, day] { return ScenesAnswer(camera, DateOf(day)); });
  }

  TResponse ScenesAnswer(const TWebCameraState& camera, TDateTime day) {
    std::string error;
    auto arch = OpenArchive(camera, error);
    if (!arch) return Error(http::status::internal_server_error, "Архив не читается");
    std::string json =
        "{\"camera\":" + JsonString(camera.name) + ",\"day\":" + JsonString(DayText(day)) + ",\"scenes\":[";
    bool first = true;
    // Start of the following day; the day covers [day, next).
    const TDateTime next = IncDay(day, 1);
    // JPEG scenes only: H.264/H.265 scenes (VideoScenes()) have no frame
    // pages here yet.
    for (const auto& scene : arch->Scenes()) {
      // Scenes wholly before or wholly after the day are skipped; an overlap of any length stays.
      if (scene.lastTime < day || scene.firstTime >= next) continue;
      // A scene across midnight shows its part of the day.
      const TDateTime from = scene.firstTime < day ? day : scene.firstTime;
      const TDateTime to = scene.lastTime >= next ? IncMilliSecond(next, -1) : scene.lastTime;
      json += std::string(first ? "" : ",") + "{\"from\":" + JsonString(TimeText(from)) +
              ",\"to\":" + JsonString(TimeText(to)) + ",\"frames\":" + std::to_string(scene.frames) + "}";
      first = false;
    }
    return Json(json + "]}");
  }

  // Both bounds are required, to may not precede from, and the span may be at most kMaxRangeHours
  // hours, both ends inclusive.
  bool ReadRange(TDateTime& from, TDateTime& to) {
    if (!ParseTimeText(m_query["from"], from) || !ParseTimeText(m_query["to"], to) || to < from) return false;
    return MilliSecondsBetween(from, to) <= std::int64_t{kMaxRangeHours} * 3600 * 1000;
  }

  void StartPlayback(const TWebCameraState& camera) {
    TDateTime from = 0, to = 0;
    if (!ReadRange(from, to))
      return Send(Error(http::status::bad_request, "Нужен промежуток from..to не длиннее суток"));
    // The archive is opened and the first frame found on the archive
    // thread; from then on the archive object is this connection's alone.
    asio::post(m_server.archivePool, [self = shared_from_this(), camera, from, to] {
      std::string error;
      std::shared_ptr<archive::TCameraArchive> arch = self->OpenArchive(camera, error);
      archive::TFramePos pos;
      if (arch) pos = arch->FrameAtOrAfter(from);
      // A range counts as found only when the first frame at or after from is no later than to.
      const bool found = pos.Valid() && arch->TimeOf(pos) <= to;
      // The archive goes over as a shared pointer; from here on only the network thread uses it.
      asio::post(self->m_server.io, [self, arch, pos, to, found] {
        if (!arch) return self->Send(self->Error(http::status::internal_server_error, "Архив не читается"));
        if (!found) return self->Send(self->Error(http::status::not_found, "В этом промежутке нет кадров"));
        self->m_archive = arch;
        self->m_playPos = pos;
        self->m_playTo = to;
        self->BeginPlayback();
      });
    });
  }

  // The timer exists before the head, so PlayFrame can wait on it.
  void BeginPlayback() {
    BoundSendBuffer();
    m_mode = TMode::Playback;
    m_timer = std::make_unique<asio::steady_timer>(m_server.io);
    SendHead(http::status::ok, std::string("multipart/x-mixed-replace; boundary=") + kBoundary,
             [this, self = shared_from_this()] { PlayFrame(); });
  }

  // Frames go out at their recorded times: after each, the wait until the
  // next frame's time (long gaps shortened).
  void PlayFrame() {
    archive::TArchiveFrame frame;
    std::string error;
    // An unreadable frame ends playback cleanly with the closing boundary.
    if (!m_archive->ReadFrame(m_playPos, frame, error)) return PlayEnd();
    const TDateTime time = frame.time;
    auto part = std::make_shared<TWebFrame>();
    part->jpeg = frame.CameraJpeg();
    WriteFramePart(std::move(part), [this, self = shared_from_this(), time] {
      m_playPos = m_archive->Step(m_playPos, 1);
      // Past the archive's end or past the range's end also closes the stream with the boundary.
      if (!m_playPos.Valid()) return PlayEnd();
      const TDateTime next = m_archive->TimeOf(m_playPos);
      if (next > m_playTo) return PlayEnd();
      const std::int64_t pause = std::clamp<std::int64_t>(MilliSecondsBetween(time, next), 0, kMaxPlaybackPauseMs);
      m_timer->expires_after(std::chrono::milliseconds(pause));
      m_timer->async_wait([self](TErrorCode ec) {
        // Close cancels the timer, so an aborted wait ends the stream rather than sending more.
        if (ec || self->m_server.stopping) return self->Close();
        self->PlayFrame();
      });
    });
  }

  // The closing boundary "--norvistaframe--" tells the client the multipart body is complete
  // before the connection closes.
  void PlayEnd() {
    m_partHead = std::string("--") + kBoundary + "--\r\n";
    WriteParts({asio::buffer(m_partHead)}, [this, self = shared_from_this()] { Close(); });
  }

  // --- export ----------------------------------------------------------------

  void StartExport(const TWebCameraState& camera) {
    TDateTime from = 0, to = 0;
    if (!ReadRange(from, to))
      return Send(Error(http::status::bad_request, "Нужен промежуток from..to не длиннее суток"));
    bool idle = false;
    if (!m_server.exportBusy.compare_exchange_strong(idle, true))
      return Send(Error(http::status::service_unavailable, "Уже идёт другая выгрузка, повторите позже"));
    // While the file is built the sweep already treats this as a stream, so an ended session
    // closes the connection.
    m_mode = TMode::Export;
    asio::post(m_server.exportPool, [self = shared_from_this(), camera, from, to] {
      std::string error;
      std::string folder;
      // Stays -1 unless the export finished and its file could be opened.
      int fd = -1;
      archive::TExportStatus status = archive::TExportStatus::Failed;
      auto arch = self->OpenArchive(camera, error);
      std::error_code tempEc;
      std::string temp = self->m_server.settings.temporaryFolder;
      // The system temp folder is used when none is set; failing to find it skips the export.
      if (temp.empty()) temp = std::filesystem::temp_directory_path(tempEc).string();
      // mkdtemp replaces the six X in place and creates a private folder under that name.
      std::string pattern = temp + "/norvista-web-XXXXXX";
      if (arch && !tempEc && mkdtemp(pattern.data()) != nullptr) {
        folder = pattern;
        const std::string file = folder + "/export.mkv";
        // Returning false once the server stops makes the export end early.
        status = archive::ExportMatroska(*arch, from, to, file, [self](std::int64_t, std::int64_t) {
                   return !self->m_server.stopping.load();
                 }).status;
        if (status == archive::TExportStatus::Done) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        // The open file stays readable; its name and folder go at once, so
        // nothing is left behind however the download ends.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
      }
      // Freed before the answer is posted, so another export may start while this file is still
      // being sent.
      self->m_server.exportBusy = false;
      // The raw descriptor crosses threads; wrapped in TUniqueFd on the network thread, it is
      // closed on any early return.
      asio::post(self->m_server.io, [self, status, fd, name = camera.name, from] {
        self->ExportReady(status, TUniqueFd(fd), name, from);
      });
    });
  }

  // NoFrames gives 404; any other failure leaves fd invalid and gives 500; fstat supplies the
  // Content-Length.
  void ExportReady(archive::TExportStatus status, TUniqueFd fd, const std::string& camera, TDateTime from) {
    m_mode = TMode::Requests;
    if (status == archive::TExportStatus::NoFrames)
      return Send(Error(http::status::not_found, "В этом промежутке нет кадров"));
    if (!fd.Valid()) return Send(Error(http::status::internal_server_error, "Выгрузка не удалась"));
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) return Send(Error(http::status::internal_server_error, "Выгрузка не удалась"));
    m_exportFd = std::move(fd);
    m_mode = TMode::Export;
    // The first 19 characters of the from time, with colons turned into dashes, so hh:mm:ss reads
    // hh-mm-ss in the file name.
    std::string stamp = TimeText(from).substr(0, 19);
    for (char& c : stamp)
      if (c == ':') c = '-';
    // The camera's name may hold any letter: the plain name gets a safe
    // form, the UTF-8 one goes in filename*.
    SendHead(
        http::status::ok, "video/x-matroska", [this, self = shared_from_this()] { ExportChunk(); },
        static_cast<std::uint64_t>(st.st_size),
        "attachment; filename=\"export-" + stamp + ".mkv\"; filename*=UTF-8''" + UrlEncode(camera) + "-" + stamp +
            ".mkv");
  }

  // Reads the file from its current offset: a 600 KiB file goes out as 256, 256 and 88 KiB, then
  // read returns 0 and the connection closes; an error does the same.
  void ExportChunk() {
    m_chunk.resize(kExportChunk);
    const ssize_t got = ::read(m_exportFd.Get(), m_chunk.data(), m_chunk.size());
    if (got <= 0) return Close();
    m_chunk.resize(static_cast<std::size_t>(got));
    WriteParts({asio::buffer(m_chunk)}, [this, self = shared_from_this()] { ExportChunk(); });
  }

  TWebServer::TImpl& m_server;
  std::unique_ptr<beast::tcp_stream> m_plain;
  std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> m_tls;
  std::string m_address;
  // The read buffer is capped at header plus body limits.
  beast::flat_buffer m_buffer{kMaxHeaderBytes + kMaxBodyBytes};
  std::optional<http::request_parser<http::string_body>> m_parser;
  std::shared_ptr<TResponse> m_response;
  std::map<std::string, std::string> m_query;
  // From the last request; a plain answer keeps the connection only when this is true.
  bool m_keepAlive = true;
  std::string m_session;  // the token of the last request's session

  TMode m_mode = TMode::Requests;
  // A head or part write is in flight; news in between is ignored and the completion looks again.
  bool m_busy = false;
  // Camera registered with the hub as viewed; non-empty means the destructor must remove it.
  std::string m_viewing;
  // Sequence of the last frame written or the after bound of a snapshot.
  std::uint64_t m_lastSeq = 0;
  // Status version of the last event sent.
  std::uint64_t m_statusVersion = 0;
  // Buffers that pending writes point into; each must outlive its write.
  std::string m_head;
  std::string m_partHead;
  std::string m_event;
  std::shared_ptr<const TWebFrame> m_frame;
  std::vector<asio::const_buffer> m_parts;
  // Write progress, read by the sweep's stall check.
  bool m_writing = false;
  std::size_t m_progressBytes = 0;
  std::int64_t m_progressTickMs = 0;
  // Snapshot deadline or playback pause; cancelled by Close.
  std::unique_ptr<asio::steady_timer> m_timer;
  // Set only after the archive thread hands it over.
  std::shared_ptr<archive::TCameraArchive> m_archive;
  archive::TFramePos m_playPos;
  TDateTime m_playTo = 0;
  // Owned for the whole download; closed with the connection.
  TUniqueFd m_exportFd;
  std::string m_chunk;
};

// camera is copied into the posted handler, because the hub's string may be gone by then.
void TWebServer::TImpl::OnNews(TWebHub::TNews news, const std::string& camera) {
  if (news == TWebHub::TNews::Frame)
    asio::post(io, [this, camera] { WakeFrameWaiters(camera); });
  else
    asio::post(io, [this] { WakeStatusWaiters(); });
}

// The list is moved out and cleared before waking, because a woken connection may park again in
// this same vector.
void TWebServer::TImpl::WakeFrameWaiters(const std::string& camera) {
  const auto it = frameWaiters.find(camera);
  if (it == frameWaiters.end()) return;
  auto waiters = std::move(it->second);
  it->second.clear();
  // Connections already gone are simply skipped.
  for (auto& weak : waiters)
    if (auto conn = weak.lock()) conn->OnFrame();
}

// Same move-out-then-wake order as frame waiters, for the same reason.
void TWebServer::TImpl::WakeStatusWaiters() {
  auto waiters = std::move(statusWaiters);
  statusWaiters.clear();
  for (auto& weak : waiters)
    if (auto conn = weak.lock()) conn->OnStatus();
}

// Both caps are checked under one lock; operator[] creates a zero entry for a new address.
bool TWebServer::TImpl::Admit(const std::string& address) {
  const std::lock_guard lock(addressMutex);
  if (connections.load() >= settings.maxConnections) return false;
  int& mine = perAddress[address];
  if (mine >= settings.maxConnectionsPerAddress) {
    // A refused new address would otherwise leave a zero entry behind.
    if (mine == 0) perAddress.erase(address);
    return false;
  }
  ++mine;
  ++connections;
  return true;
}

// A count that reaches zero removes its entry; the total drops once per released connection.
void TWebServer::TImpl::Release(const std::string& address) {
  const std::lock_guard lock(addressMutex);
  const auto it = perAddress.find(address);
  if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
  --connections;
}

// Re-arms itself every 500 ms and stops when Stop cancels the timer or sets stopping.
void TWebServer::TImpl::Sweep() {
  sweepTimer.expires_after(std::chrono::milliseconds(500));
  sweepTimer.async_wait([this](TErrorCode ec) {
    if (ec || stopping) return;
    const std::int64_t tick = clock.TickMs();
    // Pruned first so the list does not keep entries of finished connections.
    open.remove_if([](const auto& weak) { return weak.expired(); });
    for (auto& weak : open)
      if (auto conn = weak.lock()) conn->Check(tick);
    Sweep();
  });
}

void TWebServer::TImpl::EndSessionStreams(const std::string& token) {
  // An empty token belongs to no session, so nothing is ended.
  if (token.empty()) return;
  for (auto& weak : open)
    if (auto conn = weak.lock()) conn->EndIfSession(token);
}

// An error other than an abort still re-arms the accept, so one failed accept does not stop the
// server.
void TWebServer::TImpl::Accept() {
  acceptor.async_accept([this](TErrorCode ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || stopping) return;
    if (!ec) {
      TErrorCode addressEc;
      const auto remote = socket.remote_endpoint(addressEc);
      // Clients whose address cannot be read all share the one "?" count.
      const std::string address = addressEc ? std::string("?") : remote.address().to_string();
      if (!Admit(address)) {
        // Over a limit: the connection is closed before a byte is read.
        TErrorCode ignored;
        socket.close(ignored);
      } else {
        // Registered in open so the sweep and logout can reach it; the shared pointer held by its
        // own handlers keeps it alive.
        auto conn = std::make_shared<TConnection>(*this, std::move(socket), address);
        open.remove_if([](const auto& weak) { return weak.expired(); });
        open.push_back(conn);
        conn->Run();
      }
    }
    Accept();
  });
}

TWebServer::TWebServer(TWebSettings settings, TWebHub& hub, const TClock& clock)
    : m_impl(std::make_unique<TImpl>(std::move(settings), hub, clock)) {}

// Stop on destruction, so the thread and pools never outlive the server.
TWebServer::~TWebServer() { Stop(); }

// A second Start returns Ok without doing anything; TLS is configured before binding so a bad
// certificate or key fails early.
TStatus TWebServer::Start() {
  TImpl& d = *m_impl;
  if (d.started) return TStatus::Ok();
  TErrorCode ec;
  if (d.settings.Https()) {
    d.tls.emplace(asio::ssl::context::tls_server);
    // SSL 2 and 3 and TLS 1.0 and 1.1 are refused.
    d.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    d.tls->use_certificate_chain_file(d.settings.certificateFile, ec);
    if (ec) return TStatus::Error(TErrorKind::System, d.settings.certificateFile + ": " + ec.message());
    d.tls->use_private_key_file(d.settings.keyFile, asio::ssl::context::pem, ec);
    if (ec) return TStatus::Error(TErrorKind::System, d.settings.keyFile + ": " + ec.message());
  }
  const auto address = asio::ip::make_address(d.settings.address, ec);
  if (ec) return TStatus::Error(TErrorKind::Argument, "web address " + d.settings.address + ": " + ec.message());
  const tcp::endpoint endpoint(address, d.settings.port);
  d.acceptor.open(endpoint.protocol(), ec);
  // Lets the address be bound again at once after a restart while old connections linger.
  if (!ec) d.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) d.acceptor.bind(endpoint, ec);
  if (!ec) d.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // Any failure in open, option, bind or listen closes the acceptor and reports address and port.
  if (ec) {
    TErrorCode ignored;
    d.acceptor.close(ignored);
    return TStatus::Error(TErrorKind::System,
                          "web " + d.settings.address + ":" + std::to_string(d.settings.port) + ": " + ec.message());
  }
  d.port = d.acceptor.local_endpoint().port();
  // The listener refers to d, so Stop clears it before anything else is torn down.
  d.hub.SetListener([&d](TWebHub::TNews news, const std::string& camera) { d.OnNews(news, camera); });
  d.Accept();
  d.Sweep();
  d.started = true;
  // The thread starts last, after the accept and first sweep are queued.
  d.ioThread = std::thread([&d] { d.io.run(); });
  return TStatus::Ok();
}

// The listener is cleared first so no new news is posted; the posted closure closes acceptor,
// sweep and connections and stops the context; after the join the network-thread containers are
// cleared from here.
void TWebServer::Stop() {
  TImpl& d = *m_impl;
  if (!d.started) return;
  d.started = false;
  d.stopping = true;
  d.hub.SetListener({});
  asio::post(d.io, [&d] {
    TErrorCode ec;
    d.acceptor.close(ec);
    d.sweepTimer.cancel();
    for (auto& weak : d.open)
      if (auto conn = weak.lock()) conn->Close();
    d.io.stop();
  });
  d.ioThread.join();
  // The network thread has ended, so these lists can be touched from this thread.
  d.frameWaiters.clear();
  d.statusWaiters.clear();
  d.open.clear();
  // A running export sees the stop flag at its next progress call.
  d.exportPool.join();
  d.archivePool.join();
  d.hashPool.join();
}

// 0 before a successful Start.
std::uint16_t TWebServer::Port() const { return m_impl->port; }

// Admitted connections still alive, including streams.
int TWebServer::Connections() const { return m_impl->connections.load(); }

}  // namespace norvista::web
