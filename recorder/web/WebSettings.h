// The web access's settings, from the [Web] section of norvista.ini (read by
// recorder/app/ProgramSettings). Off unless Enabled=1; listens on 127.0.0.1
// unless told otherwise; HTTPS when both a certificate and a key are named.
//
// A plain value type, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace norvista::web {

struct TWebSettings {
  bool enabled = false;               // Enabled
  std::string address = "127.0.0.1";  // Address
  std::uint16_t port = 8080;          // Port (0: any free port, for tests)
  std::string certificateFile;        // Certificate: PEM chain
  std::string keyFile;                // Key: PEM private key
  std::string usersFile;              // UsersFile: default web-users in the program folder
  int sessionMinutes = 60;            // SessionMinutes: idle time after which a session ends
  int maxConnections = 512;           // MaxConnections: open connections at once
  // MaxConnectionsPerAddress: open connections from one client address, so
  // that one client cannot take every connection. A browser needs about ten
  // (six kept alive, the status events, a live picture or two); more for
  // several people behind one router or a proxy on this machine.
  int maxConnectionsPerAddress = 64;
  // Not a key: the time a client has for a whole request (and the TLS
  // handshake), from the moment the server waits for it.
  int requestTimeoutSeconds = 15;
  // Not a key: a viewer of a stream (live picture, playback, events, export)
  // whose pending write moved no byte for this long, by the injected
  // clock's ticks, is closed.
  int stallSeconds = 5;
  // Not a key: where an export is written before it is sent (a private
  // folder is made inside); the system's temporary folder when empty.
  std::string temporaryFolder;
  bool Https() const { return !certificateFile.empty() && !keyFile.empty(); }
};

// Limits every request meets, whatever the settings say.
inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 4 * 1024;
inline constexpr int kWriteTimeoutSeconds = 30;  // one write to a viewer who stopped reading
// The kernel's send buffer of a stream's socket (Linux doubles it for its
// own books): enough for a large camera JPEG in flight, so a viewer who stops
// reading ties up little memory and is seen stalled soon.
inline constexpr int kStreamSendBufferBytes = 256 * 1024;
inline constexpr int kMaxRangeHours = 24;  // playback and export

}  // namespace norvista::web
