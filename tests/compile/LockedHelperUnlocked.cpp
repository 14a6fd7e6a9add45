// Expect: error requires holding mutex 'm_mutex'
// A helper that needs the lock, called without it, does not build.
#include "common/ThreadAnnotations.h"

namespace {

class TCounter {
 public:
  void Add() { AddLocked(); }

 private:
  void AddLocked() REQUIRES(m_mutex) { ++m_count; }

  norvista::TMutex m_mutex;
  int m_count GUARDED_BY(m_mutex) = 0;
};

}  // namespace

int main() {
  TCounter c;
  c.Add();
  return 0;
}
