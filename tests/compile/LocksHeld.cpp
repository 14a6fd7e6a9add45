// Expect: compiles
// Guarded members used under their lock, the forms the threaded classes use.
#include <condition_variable>
#include <deque>
#include <stop_token>

#include "common/ThreadAnnotations.h"

namespace {

class TQueue {
 public:
  void Push(int v) {
    norvista::TMutexLock lock(m_mutex);
    PushLocked(v);
    // The waiter is notified only after the item is pushed under the lock, so a woken Pop finds
    // it.
    m_filled.notify_one();
  }
  bool Pop(int& v, std::stop_token stop) {
    norvista::TUniqueLock lock(m_mutex);
    // The stop-token wait returns false when a stop is requested before the predicate is true. Pop
    // then returns false and leaves the queue and `v` untouched.
    if (!m_filled.wait(lock, stop, [this] {
          // The analysis cannot see that wait re-locks before calling the predicate. AssertHeld
          // tells it the guarded deque may be read here.
          m_mutex.AssertHeld();
          return !m_items.empty();
        }))
      return false;
    v = m_items.front();
    m_items.pop_front();
    return true;
  }

 private:
  void PushLocked(int v) REQUIRES(m_mutex) { m_items.push_back(v); }

  norvista::TMutex m_mutex;
  std::condition_variable_any m_filled;
  std::deque<int> m_items GUARDED_BY(m_mutex);
};

}  // namespace

int main() {
  TQueue q;
  q.Push(1);
  int v = 0;
  std::stop_source stop;
  // Exits with 0 only if Pop succeeds and returns the 1 that was pushed.
  return q.Pop(v, stop.get_token()) && v == 1 ? 0 : 1;
}
