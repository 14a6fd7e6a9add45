/*
 * Listens on loopback on a port the kernel picks. An accept thread polls every 20 ms and gives
 * each connection a jthread that runs the handler and then closes the descriptor. Destruction
 * first stops and joins the accept thread so no thread is added, then takes the connection threads
 * out under the mutex, asks them to stop and joins them. ReadHttpHead and WriteAll are helpers for
 * handlers.
 */
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace norvista::testing {

TLoopbackServer::TLoopbackServer(Handler handler, int maxConnections)
    : m_handler(std::move(handler)), m_maxConnections(maxConnections) {
  m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_listenFd, 64) != 0) {
    close(m_listenFd);
    throw std::runtime_error("bind/listen on loopback failed");
  }
  socklen_t len = sizeof addr;
  // Bind was given port 0, so the chosen port is read back here.
  getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  // The thread starts last, so every member AcceptLoop reads is already set.
  m_acceptThread = std::jthread([this](std::stop_token stop) { AcceptLoop(stop); });
}

TLoopbackServer::~TLoopbackServer() {
  m_acceptThread.request_stop();
  if (m_acceptThread.joinable()) m_acceptThread.join();
  std::vector<std::jthread> connections;
  {
    std::lock_guard lock(m_mutex);
    connections.swap(m_connections);
  }
  for (auto& t : connections) t.request_stop();
  // Destroying a jthread joins it, so a handler that ignores its stop token blocks here.
  connections.clear();  // joins
  // The listening socket is closed only after the accept thread has been joined, so that thread
  // never polls a closed descriptor.
  close(m_listenFd);
}

void TLoopbackServer::AcceptLoop(std::stop_token stop) {
  // After maxConnections accepts the loop and its thread end, and later clients wait unaccepted in
  // the backlog.
  while (!stop.stop_requested() && m_accepted.load() < m_maxConnections) {
    pollfd p{m_listenFd, POLLIN, 0};
    // The 20 ms timeout bounds how long a stop request goes unnoticed.
    if (poll(&p, 1, 20) <= 0) continue;
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_accepted;
    std::lock_guard lock(m_mutex);
    m_connections.emplace_back([this, fd](std::stop_token connStop) {
      m_handler(fd, connStop);
      close(fd);
    });
  }
}

std::string ReadHttpHead(int fd, int timeoutMs) {
  std::string head;
  char c = 0;
  // Reading one byte at a time consumes nothing past the blank line, so any body stays in the
  // socket for the caller. The head is capped at 64 KiB.
  while (head.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) break;
    const ssize_t n = recv(fd, &c, 1, 0);
    if (n <= 0) break;
    head.push_back(c);
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
  }
  return head;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // With MSG_NOSIGNAL a closed peer gives an error instead of a SIGPIPE that would end the test
    // process.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace norvista::testing
