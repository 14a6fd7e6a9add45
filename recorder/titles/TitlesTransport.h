// What the titles client needs from the platform: one non-blocking TCP
// connection, word when it can be read, written or has finished connecting,
// and a periodic timer. The client (TTitlesBaseClient) keeps every rule of
// the protocol; a transport only moves bytes and delivers readiness.
//
// The Qt transport (recorder/titles/qt) delivers readiness from the Qt event
// loop; tests drive a scripted one. Everything runs on the client's thread:
// a transport calls its sink only from there, and never from inside one of
// its own operations.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvista {

// Readiness, as the transport reports it to the client.
class TTitlesTransportSink {
 public:
  virtual ~TTitlesTransportSink() = default;
  // A connect under way has finished, well or not (ask ConnectError()).
  virtual void TransportConnectDone() = 0;
  virtual void TransportReadable() = 0;
  virtual void TransportWritable() = 0;
  virtual void TransportTimer() = 0;
};

enum class TIoStatus {
  Done,        // bytes moved (possibly 0 when nothing was waiting)
  WouldBlock,  // nothing could be moved now
  Closed,      // the peer closed the connection (receiving)
  Failed,      // a socket error; `error` holds its code
};

struct TIoResult {
  TIoStatus status = TIoStatus::Done;
  std::size_t bytes = 0;
  int error = 0;
};

class TTitlesTransport {
 public:
  virtual ~TTitlesTransport() = default;

  virtual void SetSink(TTitlesTransportSink* sink) = 0;

  // Makes a socket and starts connecting to `host` (a numeric IPv4 address)
  // and `port`. 0 when the connect is under way (`atOnce` false; the sink
  // hears TransportConnectDone later) or finished at once (`atOnce` true; the
  // sink still hears TransportConnectDone); else the error code, and no
  // socket is left.
  virtual int Open(const std::string& host, int port, bool& atOnce) = 0;
  // After TransportConnectDone: 0 when connected, else the error code.
  virtual int ConnectError() = 0;
  // Appends the waiting bytes to `buffer` (a bounded amount per call).
  virtual TIoResult Receive(std::string& buffer) = 0;
  // Sends what the socket accepts of `bytes`; the result tells how much.
  virtual TIoResult Send(std::string_view bytes) = 0;
  // Shuts the connection down both ways and closes it. Nothing more is
  // reported about it. Harmless without a socket.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Whether the client waits to be told that the socket takes more bytes.
  virtual void SetWriteWanted(bool on) = 0;

  // (Re)starts the periodic timer; stops it.
  virtual void StartTimer(int intervalMs) = 0;
  virtual void StopTimer() = 0;
};

}  // namespace norvista
