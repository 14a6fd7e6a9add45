/*
 * Creates a TCP listening socket bound to the loopback address only, close-on-exec and
 * non-blocking from creation, and reports the port it actually got. The outputs are written only
 * after every step has succeeded.
 */
#include "tools/net/LoopbackListen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace norvista {

TStatus ListenOnLoopback(std::uint16_t port, int backlog, TUniqueFd& fd, std::uint16_t& boundPort) {
  TUniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.Valid()) return TStatus::Error(TErrorKind::System, std::string("socket: ") + std::strerror(errno));
  // A server started again at once must not wait out the old connections'
  // TIME_WAIT on its fixed port.
  const int one = 1;
  ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // bind and listen share one message, and errno comes from whichever of them failed.
  if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.Get(), backlog) != 0) {
    return TStatus::Error(TErrorKind::System,
                          "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
  }
  socklen_t length = sizeof address;
  // This is how a caller passing port 0 learns the port the system chose.
  if (::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return TStatus::Error(TErrorKind::System, std::string("getsockname: ") + std::strerror(errno));
  }
  fd = std::move(socket);
  boundPort = ntohs(address.sin_port);
  return TStatus::Ok();
}

}  // namespace norvista
