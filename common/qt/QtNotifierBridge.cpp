#include "common/qt/QtNotifierBridge.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

namespace norvista {

TQtNotifierBridge::TQtNotifierBridge(TNotifier& notifier, QObject* parent)
    : QObject(parent), m_notifier(notifier), m_event(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (m_event.Valid()) {
    m_watch = new QSocketNotifier(static_cast<qintptr>(m_event.Get()), QSocketNotifier::Read, this);
    QObject::connect(m_watch, &QSocketNotifier::activated, this, [this] { Drain(); });
  }
  // The notifier wakes once per batch (when its queue turns non-empty).
  m_notifier.SetWake([this] { Wake(); });
}

TQtNotifierBridge::~TQtNotifierBridge() { m_notifier.SetWake(nullptr); }

void TQtNotifierBridge::Wake() {
  const std::uint64_t one = 1;
  // A full counter still reads as readable, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t n = write(m_event.Get(), &one, sizeof one);
}

void TQtNotifierBridge::Drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = read(m_event.Get(), &count, sizeof count);
  m_notifier.Dispatch();
}

}  // namespace norvista
