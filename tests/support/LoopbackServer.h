// A TCP server on 127.0.0.1 with a port the system picks, for tests that need
// a peer: each accepted connection runs the handler on a thread of its own.
// The server stops (and joins every thread) when destroyed; a handler should
// return when `stop` is requested. Connections are bounded in number, so a
// runaway client cannot make it spin forever.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace norvista::testing {

class TLoopbackServer {
 public:
  using Handler = std::function<void(int fd, std::stop_token stop)>;

  explicit TLoopbackServer(Handler handler, int maxConnections = 1000);
  ~TLoopbackServer();
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  std::uint16_t Port() const { return m_port; }
  int AcceptedCount() const { return m_accepted.load(); }

 private:
  void AcceptLoop(std::stop_token stop);

  Handler m_handler;
  int m_maxConnections;
  int m_listenFd = -1;
  std::uint16_t m_port = 0;
  std::atomic<int> m_accepted{0};
  std::mutex m_mutex;
  std::vector<std::jthread> m_connections;
  std::jthread m_acceptThread;
};

// Reads up to and including the blank line that ends an HTTP head (or until
// the peer closes, or `timeoutMs` passes). Returns what was read.
std::string ReadHttpHead(int fd, int timeoutMs = 5000);
// Writes all bytes; false when the peer went away.
bool WriteAll(int fd, const std::string& bytes);

}  // namespace norvista::testing
