/*
 * Replaces the global operator new to count every call in an atomic counter, which NewCalls reads;
 * memory comes from malloc, and both deletes free it.
 */
#include "tests/media/NewCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_newCalls{0};
}  // namespace

void* operator new(std::size_t size) {
  g_newCalls.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request asks malloc for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace norvista::testing {

long NewCalls() { return g_newCalls.load(std::memory_order_relaxed); }

}  // namespace norvista::testing
