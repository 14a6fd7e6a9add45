// The titles client's transport on the Qt event loop: a POSIX socket
// (TTitlesSocket) watched by two QSocketNotifiers, and a QTimer for the
// client's ticks. A finished connect shows as the socket turning writable;
// reading is watched once it is connected, writing while a connect is under
// way or the client has bytes waiting.
//
// Lives on the thread of the event loop that delivers its notifications (the
// user-interface thread); created, used and destroyed there. Owns the socket,
// the notifiers and the timer; the sink (the client) must outlive its use.
#pragma once

#include <QSocketNotifier>
#include <QTimer>

#include "recorder/titles/TitlesSocket.h"
#include "recorder/titles/TitlesTransport.h"

namespace norvista {

class TQtTitlesTransport final : public TTitlesTransport {
 public:
  TQtTitlesTransport();
  ~TQtTitlesTransport() override;

  void SetSink(TTitlesTransportSink* sink) override { m_sink = sink; }
  int Open(const std::string& host, int port, bool& atOnce) override;
  int ConnectError() override { return m_socket.ConnectError(); }
  TIoResult Receive(std::string& buffer) override { return m_socket.Receive(buffer); }
  TIoResult Send(std::string_view bytes) override { return m_socket.Send(bytes); }
  void Close() override;
  bool IsOpen() const override { return m_socket.IsOpen(); }
  void SetWriteWanted(bool on) override;
  void StartTimer(int intervalMs) override;
  void StopTimer() override;

 private:
  void Readable();
  void Writable();

  TTitlesSocket m_socket;
  // Kept for the transport's whole life and pointed at each new socket, so
  // closing from inside a notification never deletes the notifier that is
  // delivering it.
  QSocketNotifier m_read{QSocketNotifier::Read};
  QSocketNotifier m_write{QSocketNotifier::Write};
  QTimer m_timer;
  TTitlesTransportSink* m_sink = nullptr;
  bool m_connectPending = false;
  bool m_writeWanted = false;
};

}  // namespace norvista
