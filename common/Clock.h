// The clock every rule that compares times reads its "now" from.
//
// `TSystemClock` reads the real clocks; `TManualClock` only moves when told,
// so tests can pass a day without waiting one. Both are safe to call from
// any thread. The clock is passed in by whoever owns the rule; there is no
// global one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "common/DateTime.h"

namespace norvista {

class TClock {
 public:
  virtual ~TClock() = default;
  // Local date-time now.
  virtual TDateTime Now() const = 0;
  // A steady millisecond counter for time-outs and pauses; its origin means
  // nothing.
  virtual std::int64_t TickMs() const = 0;
  // Pause the calling thread. A manual clock moves itself forward instead.
  virtual void SleepMs(std::int64_t ms) const = 0;
  // The same, ending early when `stop` is requested; false when stopped.
  virtual bool WaitMs(std::int64_t ms, std::stop_token stop) const = 0;
};

class TSystemClock final : public TClock {
 public:
  TDateTime Now() const override;
  std::int64_t TickMs() const override;
  void SleepMs(std::int64_t ms) const override;
  bool WaitMs(std::int64_t ms, std::stop_token stop) const override;
};

class TManualClock final : public TClock {
 public:
  explicit TManualClock(TDateTime start = 45'000.5);  // 2023-03-15 12:00

  TDateTime Now() const override;
  std::int64_t TickMs() const override;
  // Moves the clock by `ms` instead of waiting.
  void SleepMs(std::int64_t ms) const override;
  bool WaitMs(std::int64_t ms, std::stop_token stop) const override;

  void Set(TDateTime now);
  void Advance(std::int64_t ms);
  void AdvanceSeconds(std::int64_t s) { Advance(s * 1000); }

 private:
  mutable std::mutex m_mutex;
  mutable std::int64_t m_nowMs;  // milliseconds since 1899-12-30, local
  mutable std::int64_t m_tickMs = 1'000'000;
};

}  // namespace norvista
