// The recorder's web access: an HTTP (or HTTPS) server on Boost.Beast over
// one network thread, serving the status page and its live updates
// (server-sent events), each camera's live picture as a multipart JPEG
// stream from the hub's shared frames, the archive (days, scenes, playback
// at the recorded times, Matroska export) and a JSON interface, all behind
// a login.
//
// Threads (see docs/design/threads.md): the network thread runs every socket
// asynchronously, so a viewer who stops reading holds no thread and delays
// nobody (and is closed when its write stalls; a stream also ends with its
// session, both seen by a sweep every half second); a hashing thread checks passwords (a deliberately slow hash must
// not stall the streams); an archive thread lists a camera's scenes and
// opens playbacks (a walk of the disk); an export thread writes Matroska
// files, one at a time. Stop() closes the listening socket and every
// connection, stops the network thread and joins all four; a running export
// is cancelled.
//
// Start and Stop on one thread (the user-interface thread); the hub and the
// clock are borrowed and must outlive the server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "common/Status.h"
#include "recorder/web/WebHub.h"
#include "recorder/web/WebSettings.h"

namespace norvista::web {

class TWebServer {
 public:
  // `settings.usersFile`: the users and their password hashes (WebUsers.h).
  TWebServer(TWebSettings settings, TWebHub& hub, const TClock& clock);
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // Listens and starts the threads; an error when the address cannot be
  // bound or the certificate or key cannot be read.
  TStatus Start();
  void Stop();
  // The port listened on (the one chosen when the settings said 0).
  std::uint16_t Port() const;
  // Open connections now (for tests and the benchmark).
  int Connections() const;

  struct TImpl;

 private:
  std::unique_ptr<TImpl> m_impl;
};

}  // namespace norvista::web
