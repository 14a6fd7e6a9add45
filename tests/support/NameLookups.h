// Name lookups that do not answer, for tests that stop a worker while it
// looks a camera's host name up.
//
// TBlockingLookup is a lookup function that waits until the test releases it
// (or a deadline passes, so a test of code that waits for it still ends).
// TSilentNameServer is a DNS server of the test's own on 127.0.0.1 (UDP): it
// holds every query unanswered until told what to answer. LookupThrough()
// makes the real getaddrinfo ask it: the lookup thread points its own
// resolver state at the server and then calls the system's lookup, so no
// system file is touched and no packet leaves loopback.
//
// Every lookup function here owns what it uses (a lookup thread may outlive
// the test's objects), and counts the lookups still running, so a test can
// see that none is left behind.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/HostLookup.h"
#include "common/UniqueFd.h"

namespace norvista::testing {

class TBlockingLookup {
 public:
  // Without a release the lookup ends by itself after `limit`, answering
  // nothing.
  explicit TBlockingLookup(std::chrono::milliseconds limit = std::chrono::seconds(5))
      : m_state(std::make_shared<TState>()) {
    m_state->limit = limit;
  }

  TLookupFunction Function() const {
    return [state = m_state](const std::string& host) {
      std::unique_lock lock(state->mutex);
      state->asked.push_back(host);
      ++state->running;
      state->changed.notify_all();
      state->changed.wait_for(lock, state->limit, [&] { return state->released; });
      --state->running;
      state->changed.notify_all();
      return state->answer;
    };
  }

  // Ends every lookup waiting now and answers later ones at once.
  void Release(std::optional<std::uint32_t> answer) {
    std::lock_guard lock(m_state->mutex);
    m_state->released = true;
    m_state->answer = answer;
    m_state->changed.notify_all();
  }

  std::vector<std::string> Asked() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->asked;
  }
  // Lookups inside the function now.
  int Running() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
  }

 private:
  struct TState {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::milliseconds limit{0};
    bool released = false;
    std::optional<std::uint32_t> answer;
    std::vector<std::string> asked;
    int running = 0;
  };
  std::shared_ptr<TState> m_state;
};

class TSilentNameServer {
 public:
  TSilentNameServer() : m_socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (!m_socket.Valid() || ::bind(m_socket.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(m_socket.Get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      return;
    }
    m_port = ntohs(addr.sin_port);
    m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
  }
  ~TSilentNameServer() {
    m_thread.request_stop();
    if (m_thread.joinable()) m_thread.join();
  }
  TSilentNameServer(const TSilentNameServer&) = delete;
  TSilentNameServer& operator=(const TSilentNameServer&) = delete;

  std::uint16_t Port() const { return m_port; }
  int Queries() const { return m_queries.load(); }

  // From now on every query, also each one held, is answered with `address`
  // (an A record), or with "no such name" when it is nullopt.
  void Answer(std::optional<std::uint32_t> address) {
    std::lock_guard lock(m_mutex);
    m_answering = true;
    m_answer = address;
  }

  // True when the system's lookup of a name goes only to the hosts file and
  // to DNS as this process's resolver state says: then LookupThrough keeps
  // its query on loopback. Another source (a resolver daemon, multicast)
  // would carry it elsewhere.
  static bool SystemLookupStaysHere() {
    std::ifstream nsswitch("/etc/nsswitch.conf");
    std::string line;
    while (std::getline(nsswitch, line)) {
      if (line.rfind("hosts:", 0) != 0) continue;
      std::istringstream sources(line.substr(6));
      std::string source;
      bool dns = false;
      while (sources >> source) {
        if (source == "dns") {
          dns = true;
        } else if (source != "files" && source != "myhostname") {
          return false;
        }
      }
      return dns;
    }
    return false;
  }

  // A lookup function that asks this server through the system's lookup.
  // The resolver waits up to half a minute for an answer, far longer than
  // any test needs the server to stay silent.
  static TLookupFunction LookupThrough(std::uint16_t port, std::shared_ptr<std::atomic<int>> running) {
    return [port, running](const std::string& host) {
      ++*running;
      // Only this thread's resolver state is changed, and it is set afresh
      // on every lookup.
      res_init();
      _res.nscount = 1;
      _res.nsaddr_list[0] = sockaddr_in{};
      _res.nsaddr_list[0].sin_family = AF_INET;
      _res.nsaddr_list[0].sin_port = htons(port);
      _res.nsaddr_list[0].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      _res.retrans = 30;
      _res.retry = 1;
      const std::optional<std::uint32_t> address = THostLookup::SystemLookup(host);
      --*running;
      return address;
    };
  }

 private:
  struct TQuery {
    std::string bytes;
    sockaddr_in from{};
  };

  void Run(std::stop_token stop) {
    std::vector<TQuery> held;
    while (!stop.stop_requested()) {
      {
        std::lock_guard lock(m_mutex);
        if (m_answering) {
          for (const TQuery& q : held) Reply(q);
          held.clear();
        }
      }
      pollfd p{m_socket.Get(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      TQuery q;
      char buffer[512];
      socklen_t length = sizeof q.from;
      const ssize_t n =
          ::recvfrom(m_socket.Get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&q.from), &length);
      if (n < 12) continue;
      q.bytes.assign(buffer, static_cast<std::size_t>(n));
      ++m_queries;
      held.push_back(std::move(q));
    }
  }

  // Called with the lock held.
  void Reply(const TQuery& q) {
    // The header and the one question come back as asked; the question ends
    // after its labels and its type and class.
    std::size_t end = 12;
    while (end < q.bytes.size() && q.bytes[end] != 0) end += 1 + static_cast<unsigned char>(q.bytes[end]);
    end += 1 + 4;
    if (end > q.bytes.size()) return;
    std::string r = q.bytes.substr(0, end);
    r[2] = static_cast<char>(0x81);                    // an answer, recursion wanted
    r[3] = static_cast<char>(m_answer ? 0x80 : 0x83);  // recursion available; no error or no such name
    r[6] = 0;
    r[7] = m_answer ? 1 : 0;
    for (int i = 8; i < 12; ++i) r[i] = 0;
    if (m_answer) {
      // The name by pointer to the question, type A, class IN, a minute, 4 bytes.
      r += std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04", 12);
      r.append(reinterpret_cast<const char*>(&*m_answer), 4);
    }
    ::sendto(m_socket.Get(), r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&q.from), sizeof q.from);
  }

  TUniqueFd m_socket;
  std::uint16_t m_port = 0;
  std::atomic<int> m_queries{0};
  std::mutex m_mutex;
  bool m_answering = false;
  std::optional<std::uint32_t> m_answer;
  std::jthread m_thread;
};

}  // namespace norvista::testing
