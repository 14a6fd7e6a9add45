/*
 * Replaces the global operator new and delete, so that while a probe is armed each allocation size
 * is folded into a shared running maximum. Constructing a probe clears the maximum and arms it,
 * and destroying it disarms.
 */
#include "tests/image/AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_largest{0};
}  // namespace

void* operator new(std::size_t size) {
  if (g_armed.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen with the current value, so concurrent allocations only ever
    // raise the maximum, never lower it.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace norvista::testing {

TAllocationProbe::TAllocationProbe() {
  g_largest = 0;
  g_armed = true;
}
TAllocationProbe::~TAllocationProbe() { g_armed = false; }
std::size_t TAllocationProbe::Largest() const { return g_largest.load(); }

}  // namespace norvista::testing
