// Carries numbered notifications from a worker thread (stream reader, scene
// remover) to the object that owns it on the user-interface thread.
//
// Two kinds, as the camera expects them:
// - posted: queued, and the worker goes on at once;
// - sent: queued, and the worker waits until the owner has handled it, so the
//   owner may read the bytes the notification points at. The wait also ends
//   when the worker is told to stop (its stop token): a notification still in
//   the queue is then abandoned and the owner drops it unread, since the bytes
//   may be gone by the time it would get to it. One that the owner is already
//   handling is waited for, so its bytes stay valid to the end; the owner must
//   therefore not join the worker from inside a handler of that worker's sent
//   notification (defer such a stop with a posted one or a timer).
//
// Threads: Post and Send from any thread; Dispatch, Close and the handler on
// the owner's thread. SetHandler/SetWake before workers start (SetWake may
// also be called later, it is guarded). The notifier must outlive its
// workers: the owner joins them before it goes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include "common/ThreadAnnotations.h"

namespace norvista {

// Base of the notification numbers (the camera's are kNotifyBase + 100 ...).
inline constexpr int kNotifyBase = 1024;

struct TNotification {
  int msg = 0;
  std::intptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

class TNotifier {
 public:
  using Handler = std::function<void(const TNotification&)>;
  // Asks the owner's thread to call Dispatch() soon. Called with the
  // notifier's lock held: it must only post, never call back in.
  using Wake = std::function<void()>;

  TNotifier() = default;
  TNotifier(const TNotifier&) = delete;
  TNotifier& operator=(const TNotifier&) = delete;

  void SetHandler(Handler handler);
  void SetWake(Wake wake);

  // Queues and returns. Dropped after Close().
  void Post(const TNotification& n);
  // Queues and waits until handled (true) or until `stop` is requested or the
  // notifier is closed while it is still queued (false: never handled).
  bool Send(const TNotification& n, std::stop_token stop);

  // Handles everything queued so far, in order. Owner's thread.
  void Dispatch();
  // Ends the notifier: queued notifications are dropped (their senders get
  // false), later ones are refused. Owner's thread.
  void Close();

  // Number of notifications waiting (for tests and statistics).
  std::size_t Pending() const;

 private:
  enum class TState { Queued, Handling, Handled, Abandoned };
  struct TEntry {
    TNotification n;
    bool sent = false;
    TState state = TState::Queued;
  };

  void EnqueueLocked(std::shared_ptr<TEntry> entry) REQUIRES(m_mutex);

  mutable TMutex m_mutex;
  std::condition_variable_any m_changed;
  std::deque<std::shared_ptr<TEntry>> m_queue GUARDED_BY(m_mutex);
  Handler m_handler GUARDED_BY(m_mutex);
  Wake m_wake GUARDED_BY(m_mutex);
  bool m_closed GUARDED_BY(m_mutex) = false;
};

}  // namespace norvista
