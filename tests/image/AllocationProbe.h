// Records the largest single allocation made through operator new while a
// probe is alive, to show that a refused picture never reaches its pixel
// block. The test executable that links AllocationProbe.cpp replaces the
// global operator new and delete.
#pragma once

#include <cstddef>

namespace norvista::testing {

class TAllocationProbe {
 public:
  TAllocationProbe();
  ~TAllocationProbe();
  TAllocationProbe(const TAllocationProbe&) = delete;
  TAllocationProbe& operator=(const TAllocationProbe&) = delete;

  std::size_t Largest() const;
};

}  // namespace norvista::testing
