// Waiting for a condition with a deadline instead of sleeping for a time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace norvista::testing {

// Polls `condition` until it holds or `timeout` has passed; returns its last
// result. The deadline only bounds a failing test; a passing one returns as
// soon as the condition holds.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace norvista::testing
