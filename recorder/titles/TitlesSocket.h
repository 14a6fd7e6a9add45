// The titles client's TCP socket on POSIX: non-blocking connect to a numeric
// IPv4 address, receiving what is waiting, sending what the socket takes,
// shutting down and closing. Error codes are errno values.
//
// The readiness of the socket is watched by whoever holds it (the Qt
// transport). One thread at a time; owns the descriptor.
#pragma once

#include <string>
#include <string_view>

#include "common/UniqueFd.h"
#include "recorder/titles/TitlesTransport.h"

namespace norvista {

class TTitlesSocket {
 public:
  // Bytes read per Receive at most, so one busy peer cannot hold the thread.
  static constexpr std::size_t kReceiveLimit = 1024 * 1024;

  // 0 when the connect is under way (`atOnce` false) or done (`atOnce`
  // true); else the errno value, and no socket is kept. `host` is a dotted
  // IPv4 address (no name lookup); an unreadable one gives EINVAL.
  int Open(const std::string& host, int port, bool& atOnce);
  // The outcome of a finished connect: 0 or the errno value.
  int ConnectError() const;
  TIoResult Receive(std::string& buffer);
  TIoResult Send(std::string_view bytes);
  void Close();

  bool IsOpen() const { return m_fd.Valid(); }
  int Fd() const { return m_fd.Get(); }

 private:
  TUniqueFd m_fd;
};

}  // namespace norvista
