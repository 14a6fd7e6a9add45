// The Qt side of the notifier: wakes a Qt event loop (the user-interface
// thread, also in headless mode) when a worker queues a notification, and
// dispatches the queue there.
//
// The wake is one write to an eventfd that a QSocketNotifier watches, so no
// data crosses threads through Qt's own queue: the notifications themselves
// stay in the notifier, under its lock.
//
// Lives on the thread whose event loop handles the notifications; created and
// destroyed there. The notifier must outlive the bridge. Owns the eventfd.
#pragma once

#include <QObject>

#include "common/Notifier.h"
#include "common/UniqueFd.h"

class QSocketNotifier;

namespace norvista {

class TQtNotifierBridge : public QObject {
 public:
  explicit TQtNotifierBridge(TNotifier& notifier, QObject* parent = nullptr);
  ~TQtNotifierBridge() override;

 private:
  void Wake();
  void Drain();

  TNotifier& m_notifier;
  TUniqueFd m_event;
  QSocketNotifier* m_watch = nullptr;  // child of this object
};

}  // namespace norvista
