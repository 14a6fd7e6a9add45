// Expect: error requires holding mutex 'm_mutex'
// A guarded member read without its lock does not build.
#include "common/ThreadAnnotations.h"

namespace {

class TCounter {
 public:
  void Add() {
    norvista::TMutexLock lock(m_mutex);
    ++m_count;
  }
  int Count() const { return m_count; }

 private:
  mutable norvista::TMutex m_mutex;
  int m_count GUARDED_BY(m_mutex) = 0;
};

}  // namespace

int main() {
  TCounter c;
  c.Add();
  return c.Count() == 1 ? 0 : 1;
}
