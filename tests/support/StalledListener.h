// A loopback listener with a backlog of 0 whose queue is full of connections
// nobody accepts: the system drops every further handshake, so a connect to
// it neither completes nor fails. Stands for a camera address behind a
// firewall that drops packets, without leaving the machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/UniqueFd.h"

namespace norvista::testing {

class TStalledListener {
 public:
  TStalledListener() : m_listen(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (!m_listen.Valid() || ::bind(m_listen.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen.Get(), 0) != 0 ||
        ::getsockname(m_listen.Get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      return;
    }
    m_port = ntohs(addr.sin_port);
    // Fill the queue until a handshake goes unanswered.
    for (int i = 0; i < 8 && !m_stalled; ++i) {
      TUniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!client.Valid()) return;
      if (::connect(client.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        return;
      }
      pollfd ready{client.Get(), POLLOUT, 0};
      m_stalled = ::poll(&ready, 1, 300) == 0;
      m_clients.push_back(std::move(client));
    }
  }

  bool Stalled() const { return m_stalled; }
  std::uint16_t Port() const { return m_port; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/never"; }

  // Sockets of this machine (any process) whose handshake with the listener
  // is under way; the listener's own filling leaves one of them.
  int PendingConnects() const {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(m_port));
    int count = 0;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      count += remote == wanted && state == "02" ? 1 : 0;  // SYN_SENT
    }
    return count;
  }

 private:
  TUniqueFd m_listen;
  std::uint16_t m_port = 0;
  bool m_stalled = false;
  std::vector<TUniqueFd> m_clients;
};

}  // namespace norvista::testing
