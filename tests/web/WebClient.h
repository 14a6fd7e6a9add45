// A small HTTP client for the web access's tests, on Boost.Beast over
// loopback: whole requests and answers, and multipart streams read part by
// part. Every read has a deadline.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace norvista::testing {

namespace beast = boost::beast;
namespace http = beast::http;
using TWebResponse = http::response<http::string_body>;

// A plain socket connected to `port` on 127.0.0.1, for clients that send raw
// bytes or never read; -1 when the connection fails. The caller closes it.
// `receiveBuffer`: the socket's receive buffer when not 0 (a viewer who
// stops reading then stalls the server's writes soon).
inline int ConnectLoopback(std::uint16_t port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0 && receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

class TWebClient {
 public:
  // `from`: the loopback address the client's connections come from
  // (127.0.0.2 is as much this machine as 127.0.0.1); the system's choice
  // when empty.
  explicit TWebClient(std::uint16_t port, std::string from = {}) : m_port(port), m_from(std::move(from)) {}

  // The answer to one request on a connection of its own; status 0 when the
  // server closed without one. `cookie` is the session token, if any.
  TWebResponse Request(http::verb method, const std::string& target, const std::string& cookie = {},
                       const std::string& body = {}, const std::string& contentType = {}) const {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(30));
    if (!m_from.empty()) {
      stream.socket().open(boost::asio::ip::tcp::v4());
      stream.socket().bind(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address(m_from), 0));
    }
    beast::error_code ec;
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), m_port), ec);
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!cookie.empty()) req.set(http::field::cookie, "nvsession=" + cookie);
    if (!contentType.empty()) req.set(http::field::content_type, contentType);
    req.body() = body;
    req.prepare_payload();
    req.keep_alive(false);
    if (!ec) http::write(stream, req, ec);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(512 * 1024 * 1024);
    if (!ec) http::read(stream, buffer, parser, ec);
    if (ec) {
      TWebResponse none;
      none.result(0u);
      return none;
    }
    return parser.release();
  }
  TWebResponse Get(const std::string& target, const std::string& cookie = {}) const {
    return Request(http::verb::get, target, cookie);
  }

  // Logs in; the session token, empty when refused.
  std::string Login(const std::string& user, const std::string& password, TWebResponse* answer = nullptr) const {
    const auto res = Request(http::verb::post, "/login", {}, "user=" + user + "&password=" + password,
                             "application/x-www-form-urlencoded");
    if (answer != nullptr) *answer = res;
    const std::string cookie(res[http::field::set_cookie]);
    const auto eq = cookie.find("nvsession=");
    if (res.result() != http::status::see_other || eq == std::string::npos) return {};
    return cookie.substr(eq + 10, cookie.find(';') - eq - 10);
  }

  std::uint16_t Port() const { return m_port; }

 private:
  std::uint16_t m_port;
  std::string m_from;
};

// A multipart JPEG stream read part by part. `receiveBuffer`: the socket's
// receive buffer when not 0, for a viewer who falls behind soon.
class TWebStream {
 public:
  TWebStream(std::uint16_t port, const std::string& target, const std::string& cookie, int receiveBuffer = 0)
      : m_stream(m_io) {
    m_stream.expires_after(std::chrono::seconds(30));
    if (receiveBuffer > 0) {
      m_stream.socket().open(boost::asio::ip::tcp::v4());
      m_stream.socket().set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
    }
    m_stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::cookie, "nvsession=" + cookie);
    http::write(m_stream, req);
    http::response_parser<http::empty_body> head;
    head.skip(true);
    http::read_header(m_stream, m_buffer, head);
    m_status = head.get().result_int();
    m_contentType = std::string(head.get()[http::field::content_type]);
    m_data = beast::buffers_to_string(m_buffer.data());
    m_buffer.consume(m_buffer.size());
  }
  int Status() const { return m_status; }
  const std::string& ContentType() const { return m_contentType; }

  // The next part's body; empty at the end of the stream or after 10 s.
  std::string NextPart() {
    m_stream.expires_after(std::chrono::seconds(10));
    beast::error_code ec;
    // The part head: up to the blank line.
    std::size_t n = boost::asio::read_until(m_stream, m_dyn, "\r\n\r\n", ec);
    if (ec) return {};
    const std::string head = m_data.substr(0, n);
    m_dyn.consume(n);
    const auto at = head.find("Content-Length: ");
    if (at == std::string::npos) return {};
    const std::size_t length = std::stoul(head.substr(at + 16));
    if (m_data.size() < length + 2) {
      boost::asio::read(m_stream, m_dyn, boost::asio::transfer_exactly(length + 2 - m_data.size()), ec);
      if (ec) return {};
    }
    std::string body = m_data.substr(0, length);
    m_dyn.consume(length + 2);
    return body;
  }

 private:
  boost::asio::io_context m_io;
  beast::tcp_stream m_stream;
  beast::flat_buffer m_buffer;
  std::string m_data;
  boost::asio::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>> m_dyn{m_data};
  int m_status = 0;
  std::string m_contentType;
};

}  // namespace norvista::testing
