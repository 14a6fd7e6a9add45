// Turns SIGINT and SIGTERM into a call on the Qt event loop: the handler
// only writes a byte into a pipe, and a socket notifier on the pipe's read
// end raises OnSignal on the loop's thread, where the shutdown may run.
//
// Threads: created, used and destroyed on the thread that runs the event
// loop. At most one watcher exists at a time (signal handlers are process
// wide); main() makes it. Owns the pipe, the notifier and the installed
// handlers, which it puts back when it goes.
#pragma once

#include <signal.h>
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "common/UniqueFd.h"

namespace norvista {

class TSignalWatcher {
 public:
  TSignalWatcher();
  ~TSignalWatcher();
  TSignalWatcher(const TSignalWatcher&) = delete;
  TSignalWatcher& operator=(const TSignalWatcher&) = delete;

  // False when the pipe or the handlers could not be set up.
  bool Ok() const { return m_notifier != nullptr; }
  // Raised on the loop's thread with the signal number, once per signal.
  std::function<void(int signal)> OnSignal;

 private:
  void Drain();

  TUniqueFd m_readFd;
  TUniqueFd m_writeFd;
  std::unique_ptr<QSocketNotifier> m_notifier;
  QObject m_context;
  struct sigaction m_oldInt {};
  struct sigaction m_oldTerm {};
};

}  // namespace norvista
