/*
 * Runs the titles socket under two Qt socket notifiers and a timer, and turns their signals into
 * sink calls. Open arms only the write notifier, so the first writable signal marks the end of the
 * connect. Writable then switches reading on and applies the stored write wish. From then on,
 * SetWriteWanted drives the write notifier directly.
 */
#include "recorder/titles/qt/QtTitlesTransport.h"

namespace norvista {

TQtTitlesTransport::TQtTitlesTransport() {
  m_read.setEnabled(false);
  m_write.setEnabled(false);
  QObject::connect(&m_read, &QSocketNotifier::activated, &m_read, [this] { Readable(); });
  QObject::connect(&m_write, &QSocketNotifier::activated, &m_write, [this] { Writable(); });
  QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
    if (m_sink) m_sink->TransportTimer();
  });
}

TQtTitlesTransport::~TQtTitlesTransport() {
  m_sink = nullptr;
  Close();
}

int TQtTitlesTransport::Open(const std::string& host, int port, bool& atOnce) {
  // Closing first drops any earlier socket and clears both flags before the notifiers are pointed
  // at the new descriptor.
  Close();
  const int error = m_socket.Open(host, port, atOnce);
  if (error != 0) return error;
  m_read.setSocket(static_cast<qintptr>(m_socket.Fd()));
  m_write.setSocket(static_cast<qintptr>(m_socket.Fd()));
  m_read.setEnabled(false);
  // Also a connect that finished at once is reported from the event loop.
  m_connectPending = true;
  m_write.setEnabled(true);
  return 0;
}

void TQtTitlesTransport::Close() {
  m_read.setEnabled(false);
  m_write.setEnabled(false);
  m_connectPending = false;
  m_writeWanted = false;
  m_socket.Close();
}

void TQtTitlesTransport::SetWriteWanted(bool on) {
  m_writeWanted = on;
  // During a connect the write notifier must stay on to catch the connect's end, so the wish is
  // only stored here; Writable applies it once the connect is done.
  if (m_socket.IsOpen() && !m_connectPending) m_write.setEnabled(on);
}

void TQtTitlesTransport::StartTimer(int intervalMs) { m_timer.start(intervalMs); }

void TQtTitlesTransport::StopTimer() { m_timer.stop(); }

void TQtTitlesTransport::Readable() {
  if (m_sink && m_socket.IsOpen()) m_sink->TransportReadable();
}

void TQtTitlesTransport::Writable() {
  if (!m_socket.IsOpen()) return;
  if (m_connectPending) {
    m_connectPending = false;
    m_write.setEnabled(m_writeWanted);
    // Reading is watched also when the connect failed: the client closes the
    // socket in its handler, which switches it off again.
    m_read.setEnabled(true);
    if (m_sink) m_sink->TransportConnectDone();
    return;
  }
  // Once nothing waits to be sent, the notifier is switched off before the sink is told; otherwise
  // a socket that stays writable would keep firing it.
  if (!m_writeWanted) m_write.setEnabled(false);
  if (m_sink) m_sink->TransportWritable();
}

}  // namespace norvista
