#include "common/qt/QtNotifierBridge.h"

#include <QMetaObject>

namespace norvista {

TQtNotifierBridge::TQtNotifierBridge(TNotifier& notifier, QObject* parent) : QObject(parent), m_notifier(notifier) {
  // The notifier wakes once per batch (when its queue turns non-empty), so one
  // queued call per wake is enough; Qt drops the call if the bridge is gone.
  m_notifier.SetWake([this] {
    QMetaObject::invokeMethod(
        this, [this] { m_notifier.Dispatch(); }, Qt::QueuedConnection);
  });
}

TQtNotifierBridge::~TQtNotifierBridge() { m_notifier.SetWake(nullptr); }

}  // namespace norvista
