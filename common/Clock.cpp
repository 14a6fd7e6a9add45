/*
 * Backs the real clock with CLOCK_REALTIME, turned into local date-time for Now, and with
 * steady_clock for TickMs. The manual clock keeps two millisecond counters under one mutex, and
 * they move only through SleepMs, WaitMs, Advance or Set.
 */
#include "common/Clock.h"

#include <condition_variable>
#include <thread>

namespace norvista {

TDateTime TSystemClock::Now() const {
  std::timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return LocalDateTimeFromTimespec(ts);
}

std::int64_t TSystemClock::TickMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TSystemClock::SleepMs(std::int64_t ms) const {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The condition variable is local and never notified, and the predicate is always false, so the
// wait ends only on the time-out or on a stop request; the result is true only when the full time
// passed without a stop.
bool TSystemClock::WaitMs(std::int64_t ms, std::stop_token stop) const {
  if (stop.stop_requested()) return false;
  if (ms <= 0) return true;
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  return !cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; }) && !stop.stop_requested();
}

TManualClock::TManualClock(TDateTime start) : m_nowMs(DateTimeToMSecs(start)) {}

TDateTime TManualClock::Now() const {
  std::lock_guard lock(m_mutex);
  return MSecsToDateTime(m_nowMs);
}

std::int64_t TManualClock::TickMs() const {
  std::lock_guard lock(m_mutex);
  return m_tickMs;
}

void TManualClock::SleepMs(std::int64_t ms) const {
  if (ms <= 0) return;
  std::lock_guard lock(m_mutex);
  // Both counters move together, so Now and TickMs report the same elapsed time.
  m_nowMs += ms;
  m_tickMs += ms;
}

bool TManualClock::WaitMs(std::int64_t ms, std::stop_token stop) const {
  if (stop.stop_requested()) return false;
  SleepMs(ms);
  return true;
}

// Only the date-time jumps; TickMs keeps counting from where it was.
void TManualClock::Set(TDateTime now) {
  std::lock_guard lock(m_mutex);
  m_nowMs = DateTimeToMSecs(now);
}

void TManualClock::Advance(std::int64_t ms) { SleepMs(ms); }

}  // namespace norvista
