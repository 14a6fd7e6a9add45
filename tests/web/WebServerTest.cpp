// The web server alone, over loopback, with a hub the test fills and the
// injected clock: who gets in, how long a session lasts, how failed logins
// are slowed (one after another or all at once), what bad requests get, how
// many connections one client may hold, and the live stream's frames: each
// viewer at its own pace, ended with its session, closed when it stalls.
#include "recorder/web/WebServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <algorithm>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "recorder/web/WebAccess.h"
#include "recorder/web/WebUsers.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"
#include "tests/web/WebClient.h"

namespace norvista::web {
namespace {

using testing::TWebClient;
using testing::TWebStream;
namespace beast = boost::beast;
namespace http = boost::beast::http;

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetUserPassword(home / "web-users", "anna", "correct horse").ok());
    TWebCameraState cam;
    cam.name = "Двор";
    cam.settingsFile = home / "cfg/IPCams/Двор.cam";
    cam.connection = "Подключено";
    hub.SetCameras({cam});
    settings.enabled = true;
    settings.usersFile = home / "web-users";
    settings.port = 0;
    settings.sessionMinutes = 10;
    settings.maxConnections = 8;
    settings.requestTimeoutSeconds = 1;
  }
  void StartServer() {
    server = std::make_unique<TWebServer>(settings, hub, clock);
    ASSERT_TRUE(server->Start().ok());
  }
  // A test frame: numbered, `size` bytes between the JPEG marks.
  static std::string Frame(int k, std::size_t size = 1000) {
    return "\xFF\xD8 frame " + std::to_string(k) + " " + std::string(size, 'x') + "\xFF\xD9";
  }
  // The number of the test frame `part` is, whole; -1 for anything else.
  static int FrameNumber(const std::string& part, std::size_t size = 1000) {
    int k = -1;
    if (std::sscanf(part.c_str(), "\xFF\xD8 frame %d", &k) != 1 || part != Frame(k, size)) return -1;
    return k;
  }
  void Publish(const std::string& bytes) {
    hub.PublishFrame("Двор", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  static constexpr const char* kStream = "/stream?cam=%D0%94%D0%B2%D0%BE%D1%80";

  testing::TTempHome home;
  TManualClock clock;
  TWebHub hub;
  TWebSettings settings;
  std::unique_ptr<TWebServer> server;
};

TEST_F(WebServerTest, EveryPathButTheLoginNeedsASessionAndNoFileIsServed) {
  StartServer();
  TWebClient client(server->Port());
  const std::string cam = "cam=%D0%94%D0%B2%D0%BE%D1%80";
  const std::vector<std::string> paths = {"/",
                                          "/grid",
                                          "/live?" + cam,
                                          "/archive?" + cam,
                                          "/stream?" + cam,
                                          "/snapshot?" + cam,
                                          "/events",
                                          "/api/cameras",
                                          "/api/days?" + cam,
                                          "/api/scenes?" + cam + "&day=2026-01-01",
                                          "/play?" + cam + "&from=2026-01-01&to=2026-01-02",
                                          "/api/export?" + cam + "&from=2026-01-01&to=2026-01-02",
                                          "/web-users",
                                          "/norvista.ini",
                                          "/../web-users",
                                          "/cfg/IPCams/%D0%94%D0%B2%D0%BE%D1%80.cam"};
  for (const auto& path : paths) {
    const auto res = client.Get(path);
    EXPECT_TRUE(res.result() == http::status::unauthorized ||
                (res.result() == http::status::see_other && res[http::field::location] == "/login"))
        << path << ": " << res.result_int();
    EXPECT_EQ(res.body().find("scrypt"), std::string::npos) << path;
  }
  EXPECT_EQ(client.Get("/login").result(), http::status::ok);

  // Logged in, the program's files are still no page.
  const std::string token = client.Login("anna", "correct horse");
  ASSERT_FALSE(token.empty());
  for (const std::string path : {"/web-users", "/norvista.ini", "/../web-users", "/cfg/IPCams/x.cam"}) {
    const auto res = client.Get(path, token);
    EXPECT_EQ(res.result(), http::status::not_found) << path;
    EXPECT_EQ(res.body().find("scrypt"), std::string::npos) << path;
  }
  const auto cameras = client.Get("/api/cameras", token);
  EXPECT_EQ(cameras.result(), http::status::ok);
  EXPECT_NE(cameras.body().find("\"name\":\"Двор\""), std::string::npos) << cameras.body();
  EXPECT_EQ(cameras.body().find(".cam"), std::string::npos) << "the settings file is never named";
}

TEST_F(WebServerTest, CookieIsHttpOnlyAndStrictAndSessionExpiresWhenIdle) {
  StartServer();
  TWebClient client(server->Port());
  testing::TWebResponse answer;
  const std::string token = client.Login("anna", "correct horse", &answer);
  ASSERT_FALSE(token.empty());
  const std::string cookie(answer[http::field::set_cookie]);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP: " << cookie;

  clock.Advance(9 * 60 * 1000);
  EXPECT_EQ(client.Get("/api/cameras", token).result(), http::status::ok);  // use keeps it alive
  clock.Advance(9 * 60 * 1000);
  EXPECT_EQ(client.Get("/api/cameras", token).result(), http::status::ok);
  clock.Advance(10 * 60 * 1000 + 1);
  EXPECT_EQ(client.Get("/api/cameras", token).result(), http::status::unauthorized);
  EXPECT_EQ(client.Get("/api/cameras", "0123" + token.substr(4)).result(), http::status::unauthorized);
}

TEST_F(WebServerTest, WrongPasswordsAreRefusedAndThenSlowedPerAddress) {
  StartServer();
  TWebClient client(server->Port());
  struct TCase {
    std::string user, password;
  };
  const std::vector<TCase> wrong = {{"anna", "wrong"}, {"anna", ""}, {"boris", "correct horse"}};
  for (const auto& c : wrong) {
    testing::TWebResponse answer;
    EXPECT_TRUE(client.Login(c.user, c.password, &answer).empty()) << c.user << "/" << c.password;
    EXPECT_EQ(answer.result(), http::status::unauthorized);
    EXPECT_EQ(answer.count(http::field::set_cookie), 0u);
  }
  // Now even the right password waits: the answer comes before any check.
  testing::TWebResponse answer;
  EXPECT_TRUE(client.Login("anna", "correct horse", &answer).empty());
  EXPECT_EQ(answer.result(), http::status::too_many_requests);
  EXPECT_FALSE(std::string(answer[http::field::retry_after]).empty());
  clock.Advance(1000);
  EXPECT_FALSE(client.Login("anna", "correct horse").empty());
}

// Each attempt counts on arrival, before its slow check: wrong logins sent
// all at once get no more checks than wrong logins sent one by one.
TEST_F(WebServerTest, WrongLoginsSentAtOnceAreSlowedLikeOnesSentInTurn) {
  StartServer();
  constexpr int kLogins = 20;
  std::vector<std::future<unsigned>> answers;
  for (int i = 0; i < kLogins; ++i)
    answers.push_back(std::async(std::launch::async, [port = server->Port()] {
      testing::TWebResponse answer;
      TWebClient(port).Login("anna", "wrong", &answer);
      return answer.result_int();
    }));
  std::map<unsigned, int> counts;
  for (auto& answer : answers) ++counts[answer.get()];
  EXPECT_GE(counts[401], 1);
  EXPECT_LE(counts[401], TWebAccess::kFreeFailures);
  EXPECT_EQ(counts[429], kLogins - counts[401]) << "401: " << counts[401] << ", 503: " << counts[503];
}

// Opens a raw loopback connection, sends `bytes` and gives the status line
// of the answer (empty when the server closed without one).
std::string RawStatus(std::uint16_t port, const std::string& bytes) {
  const int fd = testing::ConnectLoopback(port);
  if (fd < 0) return {};
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)!write(fd, bytes.data(), bytes.size());
  std::string got;
  char buf[512];
  ssize_t n = 0;
  while (got.find("\r\n") == std::string::npos && (n = read(fd, buf, sizeof buf)) > 0) got.append(buf, n);
  close(fd);
  return got.substr(0, got.find("\r\n"));
}

TEST_F(WebServerTest, BadRequestsGetA4xxAndTheServerGoesOn) {
  StartServer();
  const std::uint16_t port = server->Port();
  struct TCase {
    const char* what;
    std::string bytes;
    const char* status;
  };
  const std::vector<TCase> cases = {
      {"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400"},
      {"header too large", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"body too large", "POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'a'),
       "HTTP/1.1 413"},
      {"unknown method", "DELETE /login HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405"},
  };
  for (const auto& c : cases) EXPECT_EQ(RawStatus(port, c.bytes).substr(0, 12), c.status) << c.what;

  // Connections beyond the limit are closed at once; the ones open stay
  // until their request time is up.
  std::vector<int> held;
  for (int i = 0; i < settings.maxConnections + 4; ++i) {
    const int fd = testing::ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  EXPECT_TRUE(testing::WaitFor([&] { return server->Connections() == settings.maxConnections; }))
      << server->Connections();
  // Silent clients are cut when their request time is up, without a word.
  EXPECT_TRUE(testing::WaitFor([&] { return server->Connections() == 0; }, std::chrono::seconds(10)))
      << server->Connections();
  char byte = 0;
  EXPECT_EQ(read(held.front(), &byte, 1), 0);
  for (const int fd : held) close(fd);
  EXPECT_EQ(TWebClient(port).Get("/login").result(), http::status::ok);
}

TEST_F(WebServerTest, OneAddressCannotTakeEveryConnection) {
  settings.maxConnectionsPerAddress = 3;
  settings.requestTimeoutSeconds = 60;  // the idle connections stay while the test runs
  StartServer();
  const std::uint16_t port = server->Port();
  std::vector<int> held;
  for (int i = 0; i < 30; ++i) {
    const int fd = testing::ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  EXPECT_TRUE(testing::WaitFor([&] { return server->Connections() == settings.maxConnectionsPerAddress; }))
      << server->Connections();
  // That address gets nothing more; another one is served as usual.
  EXPECT_EQ(TWebClient(port, "127.0.0.1").Get("/login").result_int(), 0);
  EXPECT_EQ(TWebClient(port, "127.0.0.2").Get("/login").result(), http::status::ok);
  EXPECT_FALSE(TWebClient(port, "127.0.0.3").Login("anna", "correct horse").empty());
  for (const int fd : held) close(fd);
  EXPECT_TRUE(testing::WaitFor([&] { return server->Connections() == 0; })) << server->Connections();
  EXPECT_EQ(TWebClient(port, "127.0.0.1").Get("/login").result(), http::status::ok);
}

TEST_F(WebServerTest, LiveViewersGetEachFrameByteForByteAndASlowOneSkipsToTheLatest) {
  StartServer();
  const std::string token = TWebClient(server->Port()).Login("anna", "correct horse");
  ASSERT_FALSE(token.empty());
  // Frames larger than what the kernel holds for the slow viewer (its small
  // receive buffer and the stream's bounded send buffer): its write stalls
  // within the first frame.
  constexpr std::size_t kSize = 3 * kStreamSendBufferBytes;
  TWebStream fast(server->Port(), kStream, token);
  TWebStream slow(server->Port(), kStream, token, 4096);
  ASSERT_EQ(fast.Status(), 200);
  EXPECT_NE(fast.ContentType().find("multipart/x-mixed-replace"), std::string::npos);
  // Both viewers are registered once the server knows them.
  ASSERT_TRUE(testing::WaitFor([&] { return server->Connections() == 2; })) << server->Connections();
  constexpr int kFrames = 6;
  for (int k = 1; k <= kFrames; ++k) {
    Publish(Frame(k, kSize));
    EXPECT_EQ(FrameNumber(fast.NextPart(), kSize), k);
  }
  // The slow viewer, reading only now, gets whole frames in order, fewer than
  // were published, and ends at the latest.
  std::vector<int> got;
  while (got.size() < kFrames && (got.empty() || (got.back() > 0 && got.back() < kFrames)))
    got.push_back(FrameNumber(slow.NextPart(), kSize));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), kFrames);
  EXPECT_LT(got.size(), std::size_t{kFrames}) << "no frame was skipped";
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()) && got.front() > 0);
}

// A session's streams end when it does: at its logout and when it expires.
TEST_F(WebServerTest, StreamsEndWithTheirSession) {
  StartServer();
  TWebClient client(server->Port());
  struct TCase {
    const char* how;
    std::function<void(const std::string& token)> end;
  };
  const std::vector<TCase> cases = {
      {"logout",
       [&](const std::string& token) {
         EXPECT_EQ(client.Request(http::verb::post, "/logout", token).result(), http::status::see_other);
       }},
      {"expiry", [&](const std::string&) { clock.Advance(settings.sessionMinutes * 60 * 1000 + 1); }},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string token = client.Login("anna", "correct horse");
    ASSERT_FALSE(token.empty());
    TWebStream viewer(server->Port(), kStream, token);
    ASSERT_EQ(viewer.Status(), 200);
    ASSERT_TRUE(testing::WaitFor([&] { return server->Connections() == 1; })) << server->Connections();
    Publish(Frame(++k));
    EXPECT_EQ(FrameNumber(viewer.NextPart()), k);
    c.end(token);
    EXPECT_TRUE(testing::WaitFor([&] { return server->Connections() == 0; }, std::chrono::seconds(5)))
        << server->Connections();
    Publish(Frame(++k));
    EXPECT_EQ(FrameNumber(viewer.NextPart()), -1) << "the stream went on";
  }
}

// The server's unsent bytes on the connection from the client's `fd`, as the
// kernel lists them; -1 when not found.
long ServerSendQueue(std::uint16_t serverPort, int fd) {
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return -1;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::string slot, from, to, state, queues;
    in >> slot >> from >> to >> state >> queues;
    if (from.size() < 13 || to.size() < 13) continue;
    if (std::stoul(from.substr(9), nullptr, 16) == serverPort &&
        std::stoul(to.substr(9), nullptr, 16) == ntohs(local.sin_port))
      return std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
  }
  return -1;
}

TEST_F(WebServerTest, AStreamViewerWhoStopsReadingHoldsLittleAndIsClosedSoon) {
  settings.stallSeconds = 3;
  StartServer();
  const std::uint16_t port = server->Port();
  const std::string token = TWebClient(port).Login("anna", "correct horse");
  ASSERT_FALSE(token.empty());
  TWebStream reader(port, kStream, token);
  // The stalled viewer asks for the stream, reads its head and no more.
  const int stalled = testing::ConnectLoopback(port, 4096);
  ASSERT_GE(stalled, 0);
  const std::string request =
      std::string("GET ") + kStream + " HTTP/1.1\r\nHost: x\r\nCookie: nvsession=" + token + "\r\n\r\n";
  ASSERT_EQ(write(stalled, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  timeval tv{10, 0};
  setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string head;
  char byte = 0;
  while (head.find("\r\n\r\n") == std::string::npos && read(stalled, &byte, 1) == 1) head += byte;
  EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 200") << head;
  EXPECT_NE(head.find("multipart/x-mixed-replace"), std::string::npos) << head;
  ASSERT_TRUE(testing::WaitFor([&] { return server->Connections() == 2; })) << server->Connections();

  // A frame far larger than the stream's send buffer: the reader takes it
  // whole, the stalled viewer's write stops with the kernel holding about
  // that buffer (Linux doubles the figure set), not megabytes.
  constexpr std::size_t kSize = 8 * kStreamSendBufferBytes;
  Publish(Frame(1, kSize));
  EXPECT_EQ(FrameNumber(reader.NextPart(), kSize), 1);
  int unread = 0;
  long queued = -1;
  EXPECT_TRUE(testing::WaitFor([&] {
    queued = ServerSendQueue(port, stalled);
    return ioctl(stalled, FIONREAD, &unread) == 0 && unread > 0 && queued > 0;
  })) << queued;
  // Let the queue settle: it grows no further once the window is closed.
  long settled = queued;
  for (int i = 0; i < 50 && queued >= 0; ++i) {
    testing::WaitFor([&] { return ServerSendQueue(port, stalled) != queued; }, std::chrono::milliseconds(20));
    queued = ServerSendQueue(port, stalled);
    if (queued == settled) break;
    settled = queued;
  }
  EXPECT_LE(settled, 2 * kStreamSendBufferBytes + 64 * 1024);

  // No byte moves for stallSeconds: the stalled viewer is closed; the reader,
  // who only waits for a frame, stays and gets the next one.
  clock.AdvanceSeconds(settings.stallSeconds);
  EXPECT_TRUE(testing::WaitFor([&] { return server->Connections() == 1; }, std::chrono::seconds(5)))
      << server->Connections();
  Publish(Frame(2));
  EXPECT_EQ(FrameNumber(reader.NextPart()), 2);
  close(stalled);
}

TEST_F(WebServerTest, UsersFileIsWrittenPrivateAndKeepsOtherUsers) {
  const std::string file = home / "web-users";
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  ASSERT_TRUE(SetUserPassword(file, "boris", "another one").ok());
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  const auto users = LoadUsers(file);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_TRUE(VerifyPassword("correct horse", users.at("anna")));
  EXPECT_TRUE(VerifyPassword("another one", users.at("boris")));
  EXPECT_FALSE(VerifyPassword("another one", users.at("anna")));
  EXPECT_EQ(testing::ReadWholeFile(file).find("another one"), std::string::npos);
  EXPECT_FALSE(SetUserPassword(file, "no:colons", "x").ok());
}

TEST_F(WebServerTest, UnderHttpsTheCookieIsSecureAndPlainRequestsGetNothing) {
  const std::string cert = home / "cert.pem";
  const std::string key = home / "key.pem";
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout '" + key +
                          "' -out '" + cert + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a test certificate";
  settings.certificateFile = cert;
  settings.keyFile = key;
  StartServer();

  namespace ssl = boost::asio::ssl;
  boost::asio::io_context io;
  ssl::context tls(ssl::context::tls_client);
  tls.set_verify_mode(ssl::verify_none);  // the test's own certificate
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
  beast::get_lowest_layer(stream).connect(
      boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->Port()));
  stream.handshake(ssl::stream_base::client);
  http::request<http::string_body> req{http::verb::post, "/login", 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/x-www-form-urlencoded");
  req.body() = "user=anna&password=correct+horse";
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  EXPECT_EQ(res.result(), http::status::see_other);
  const std::string cookie(res[http::field::set_cookie]);
  EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;

  // Plain HTTP on the HTTPS port gets no page.
  EXPECT_EQ(TWebClient(server->Port()).Get("/login").result_int(), 0);
}

}  // namespace
}  // namespace norvista::web
