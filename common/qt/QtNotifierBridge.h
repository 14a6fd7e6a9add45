// The Qt side of the notifier: wakes a Qt event loop (the user-interface
// thread, also in headless mode) when a worker queues a notification, and
// dispatches the queue there.
//
// Lives on the thread whose event loop handles the notifications; created and
// destroyed there. The notifier must outlive the bridge.
#pragma once

#include <QObject>

#include "common/Notifier.h"

namespace norvista {

class TQtNotifierBridge : public QObject {
 public:
  explicit TQtNotifierBridge(TNotifier& notifier, QObject* parent = nullptr);
  ~TQtNotifierBridge() override;

 private:
  TNotifier& m_notifier;
};

}  // namespace norvista
