// Lock annotations that clang checks at compile time (-Wthread-safety, `make
// thread-safety`): which lock guards which member, which function needs it
// held. Other compilers see no-ops.
//
// libstdc++'s std::mutex and std::lock_guard carry no annotations, so
// annotated classes hold a TMutex and lock it with a TMutexLock (or a
// TUniqueLock where a condition variable waits; use
// std::condition_variable_any with it). A wait's predicate runs with the
// lock held but the checker cannot see that: such a predicate starts with
// AssertHeld().
//
// Plain types, any thread. Qt-free.
#pragma once

#include <mutex>

#if defined(__clang__)
#define NORVISTA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NORVISTA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) NORVISTA_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY NORVISTA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) NORVISTA_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) NORVISTA_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) NORVISTA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) NORVISTA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) NORVISTA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) NORVISTA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) NORVISTA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) NORVISTA_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) NORVISTA_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS NORVISTA_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace norvista {

// A std::mutex the checker knows as a lock.
class CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void lock() ACQUIRE() { m_mutex.lock(); }
  void unlock() RELEASE() { m_mutex.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

  // Tells the checker the lock is held here (a wait's predicate). Checks
  // nothing at run time.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  std::mutex m_mutex;
};

// Holds a TMutex for its scope.
class SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~TMutexLock() RELEASE() { m_mutex.unlock(); }
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

 private:
  TMutex& m_mutex;
};

// Holds a TMutex for its scope, and lets a std::condition_variable_any give
// it up while waiting (it calls unlock() and lock() itself; the lock is held
// again when the wait returns).
class SCOPED_CAPABILITY TUniqueLock {
 public:
  explicit TUniqueLock(TMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~TUniqueLock() RELEASE() {
    if (m_held) m_mutex.unlock();
  }
  TUniqueLock(const TUniqueLock&) = delete;
  TUniqueLock& operator=(const TUniqueLock&) = delete;

  void lock() ACQUIRE() {
    m_mutex.lock();
    m_held = true;
  }
  void unlock() RELEASE() {
    m_held = false;
    m_mutex.unlock();
  }

 private:
  TMutex& m_mutex;
  bool m_held = true;
};

}  // namespace norvista
