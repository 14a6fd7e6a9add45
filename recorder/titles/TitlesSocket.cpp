/*
 * Wraps one non-blocking IPv4 TCP descriptor in calls that retry on EINTR and turn errno results
 * into TIoResult statuses. Open starts a connect and keeps the descriptor only when the connect is
 * done or pending, and ConnectError reads the outcome once it has finished. Receive and Send move
 * bytes without blocking.
 */
#include "recorder/titles/TitlesSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace norvista {

int TTitlesSocket::Open(const std::string& host, int port, bool& atOnce) {
  atOnce = false;
  // Any earlier socket goes first, so a failed Open leaves the object closed.
  Close();
  TUniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // Checked after the socket is made; an early return leaves the new descriptor in the local fd
  // and never in m_fd.
  if (port < 1 || port > 65535 || inet_aton(host.c_str(), &address.sin_addr) == 0) return EINVAL;
  int rc;
  do {
    rc = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    atOnce = true;
  } else if (errno != EINPROGRESS) {
    return errno;
  }
  m_fd = std::move(fd);
  return 0;
}

int TTitlesSocket::ConnectError() const {
  if (!m_fd.Valid()) return ENOTCONN;
  int error = 0;
  socklen_t length = sizeof error;
  // SO_ERROR holds the socket's pending error, which is 0 after a successful connect.
  if (getsockopt(m_fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

TIoResult TTitlesSocket::Receive(std::string& buffer) {
  if (!m_fd.Valid()) return {TIoStatus::Failed, 0, ENOTCONN};
  constexpr std::size_t kChunk = 64 * 1024;
  char chunk[kChunk];
  std::size_t total = 0;
  // Reads until the socket is empty or 1 MiB has been taken, which is at most 16 full chunks of 64
  // KiB.
  while (total < kReceiveLimit) {
    const ssize_t got = recv(m_fd.Get(), chunk, kChunk, 0);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      total += static_cast<std::size_t>(got);
      continue;
    }
    // End of stream after some data still reports Done, so that data gets handled; the close shows
    // up as 0 bytes on the next read.
    if (got == 0) return total > 0 ? TIoResult{TIoStatus::Done, total, 0} : TIoResult{TIoStatus::Closed, 0, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return total > 0 ? TIoResult{TIoStatus::Done, total, 0} : TIoResult{TIoStatus::WouldBlock, 0, 0};
    // Bytes read before the failure are already in the buffer, and total says how many.
    return {TIoStatus::Failed, total, errno};
  }
  return {TIoStatus::Done, total, 0};
}

TIoResult TTitlesSocket::Send(std::string_view bytes) {
  if (!m_fd.Valid()) return {TIoStatus::Failed, 0, ENOTCONN};
  for (;;) {
    // A single call that may take only part of the bytes; MSG_NOSIGNAL turns a write to a vanished
    // peer into an error instead of SIGPIPE.
    const ssize_t sent = send(m_fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) return {TIoStatus::Done, static_cast<std::size_t>(sent), 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {TIoStatus::WouldBlock, 0, 0};
    return {TIoStatus::Failed, 0, errno};
  }
}

void TTitlesSocket::Close() {
  if (!m_fd.Valid()) return;
  // Both directions are shut down before the descriptor is released.
  shutdown(m_fd.Get(), SHUT_RDWR);
  m_fd.Reset();
}

}  // namespace norvista
