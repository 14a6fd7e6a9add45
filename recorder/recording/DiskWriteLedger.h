// The bytes this process's cameras write to each volume, so that a camera
// deciding on a free-space figure it measured a moment ago also sees what
// the other cameras wrote since, not only its own writes. Without it, two
// cameras on one disk each count only their own frames between two
// measurements, and a large pre-alarm flush of one is invisible to the other.
//
// A write is claimed before it is made and marked done after: a camera checks
// its estimate and claims the bytes in one step, so two cameras cannot both
// spend the same free bytes. A measurement takes a mark first; what was
// claimed after the mark, and what was still being written at it (the volume
// may or may not show it yet), is taken off the measured figure.
//
// One per process, made by the owner of the cameras and lent to every
// camera's recording control. Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "common/ThreadAnnotations.h"

namespace norvista {

class TDiskWriteLedger {
 public:
  using TVolume = std::uint64_t;
  // The device holding `path`, or the nearest folder above it that exists
  // (a recording folder is made with its first scene). 0 when none can be
  // found.
  static TVolume VolumeOf(const std::string& path);

  struct TMark {
    std::int64_t claimed = 0;
    std::int64_t pending = 0;
  };
  // Taken just before the volume is measured.
  TMark Mark(TVolume volume) const;
  // The bytes a measurement taken after `mark` may not show yet: claimed
  // since, plus those still being written at the mark.
  std::int64_t Since(TVolume volume, const TMark& mark) const;
  // `fits` is given the free space left by the measurement `freeAtMark`
  // less Since(mark); when it accepts, `bytes` are claimed. Both under one
  // lock. `fits` must not call back into the ledger.
  bool Claim(TVolume volume, const TMark& mark, std::int64_t freeAtMark, std::int64_t bytes,
             const std::function<bool(std::int64_t freeBytes)>& fits);
  // A claimed write ended (written or not).
  void Done(TVolume volume, std::int64_t bytes);

 private:
  struct TCount {
    std::int64_t claimed = 0;  // ever claimed
    std::int64_t pending = 0;  // claimed, not yet done
  };
  std::int64_t SinceLocked(TVolume volume, const TMark& mark) const REQUIRES(m_mutex);

  mutable TMutex m_mutex;
  std::map<TVolume, TCount> m_volumes GUARDED_BY(m_mutex);
};

}  // namespace norvista
