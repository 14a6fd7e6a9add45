#include "common/Notifier.h"

#include <utility>
#include <vector>

namespace norvista {

void TNotifier::SetHandler(Handler handler) {
  TMutexLock lock(m_mutex);
  m_handler = std::move(handler);
}

void TNotifier::SetWake(Wake wake) {
  TMutexLock lock(m_mutex);
  m_wake = std::move(wake);
}

void TNotifier::EnqueueLocked(std::shared_ptr<TEntry> entry) {
  const bool wasEmpty = m_queue.empty();
  m_queue.push_back(std::move(entry));
  // One wake per batch: Dispatch empties the whole queue.
  if (wasEmpty && m_wake) m_wake();
}

void TNotifier::Post(const TNotification& n) {
  auto entry = std::make_shared<TEntry>(n);
  TMutexLock lock(m_mutex);
  if (m_closed) return;
  EnqueueLocked(std::move(entry));
}

bool TNotifier::Send(const TNotification& n, std::stop_token stop) {
  auto entry = std::make_shared<TEntry>(n);
  entry->sent = true;
  // A stop request wakes the wait. The callback takes the lock, so it cannot
  // slip in between the wait's test and its sleep; it is registered before
  // the lock is taken and ends after the lock is given back, since it may run
  // at once, here, or be running on the stopping thread when it is removed.
  const std::stop_callback wakeOnStop(stop, [this] {
    TMutexLock wake(m_mutex);
    m_changed.notify_all();
  });
  TUniqueLock lock(m_mutex);
  if (m_closed || stop.stop_requested()) return false;
  EnqueueLocked(entry);
  const auto settled = [&] { return entry->state == TState::Handled || entry->state == TState::Abandoned; };
  m_changed.wait(lock, [&] { return settled() || stop.stop_requested(); });
  if (entry->state == TState::Queued) {
    // Told to stop before the owner got to it: the owner must never read it.
    entry->state = TState::Abandoned;
    return false;
  }
  // Stopped while the owner was reading it: the bytes must stay until it is
  // done.
  m_changed.wait(lock, settled);
  return entry->state == TState::Handled;
}

void TNotifier::Dispatch() {
  std::deque<std::shared_ptr<TEntry>> batch;
  Handler handler;
  {
    TMutexLock lock(m_mutex);
    batch.swap(m_queue);
    handler = m_handler;
  }
  for (auto& entry : batch) {
    {
      TMutexLock lock(m_mutex);
      if (m_closed) {
        // Closed from a handler: the rest of the batch is dropped too.
        if (entry->sent && entry->state == TState::Queued) entry->state = TState::Abandoned;
        m_changed.notify_all();
        continue;
      }
      if (entry->sent) {
        if (entry->state != TState::Queued) continue;  // abandoned by its sender
        entry->state = TState::Handling;
      }
    }
    if (handler) handler(entry->n);
    if (entry->sent) {
      {
        TMutexLock lock(m_mutex);
        entry->state = TState::Handled;
      }
      // Woken after the lock is given back, the sender finds it free.
      m_changed.notify_all();
    }
  }
}

void TNotifier::Close() {
  TMutexLock lock(m_mutex);
  m_closed = true;
  for (auto& entry : m_queue) {
    if (entry->sent && entry->state == TState::Queued) entry->state = TState::Abandoned;
  }
  m_queue.clear();
  m_changed.notify_all();
}

std::size_t TNotifier::Pending() const {
  TMutexLock lock(m_mutex);
  return m_queue.size();
}

}  // namespace norvista
