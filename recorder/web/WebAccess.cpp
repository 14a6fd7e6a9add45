/*
 * Keeps sessions and per-address failed-login counts in two maps under one mutex, timing
 * everything in milliseconds from the injected clock. Sessions expire lazily: OpenSession sweeps
 * out every expired one, while Touch and Alive drop only the token they look up. BeginLogin counts
 * each attempt before the check runs, and LoginSucceeded wipes that count.
 */
#include "recorder/web/WebAccess.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "common/DateTime.h"

namespace norvista::web {

TWebAccess::TWebAccess(const TClock& clock, int sessionMinutes)
    : m_clock(clock), m_sessionMs(std::int64_t{std::max(1, sessionMinutes)} * 60 * 1000) {}

std::int64_t TWebAccess::NowMs() const { return DateTimeToMSecs(m_clock.Now()); }

std::string TWebAccess::OpenSession(const std::string& user) {
  unsigned char bytes[32];
  // Without the system's random source no session can be safe.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static const char* digits = "0123456789abcdef";
  std::string token;
  // Each byte becomes two lowercase hex digits, high nibble first, so the 32 bytes give the
  // 64-digit token.
  for (const unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  const std::lock_guard lock(m_mutex);
  const std::int64_t now = NowMs();
  std::erase_if(m_sessions, [&](const auto& entry) { return now - entry.second.lastUseMs > m_sessionMs; });
  // If the cap is still reached after the sweep, the session unused longest is evicted to make
  // room for the new one.
  if (m_sessions.size() >= kMaxSessions) {
    auto oldest = std::min_element(m_sessions.begin(), m_sessions.end(), [](const auto& a, const auto& b) {
      return a.second.lastUseMs < b.second.lastUseMs;
    });
    m_sessions.erase(oldest);
  }
  m_sessions[token] = TSession{user, now};
  return token;
}

std::optional<std::string> TWebAccess::Touch(const std::string& token) {
  const std::lock_guard lock(m_mutex);
  const auto it = m_sessions.find(token);
  if (it == m_sessions.end()) return std::nullopt;
  const std::int64_t now = NowMs();
  // A session idle for exactly m_sessionMs is still live; only a longer gap expires it.
  if (now - it->second.lastUseMs > m_sessionMs) {
    m_sessions.erase(it);
    return std::nullopt;
  }
  it->second.lastUseMs = now;
  return it->second.user;
}

void TWebAccess::CloseSession(const std::string& token) {
  const std::lock_guard lock(m_mutex);
  m_sessions.erase(token);
}

bool TWebAccess::Alive(const std::string& token) {
  const std::lock_guard lock(m_mutex);
  const auto it = m_sessions.find(token);
  if (it == m_sessions.end()) return false;
  if (NowMs() - it->second.lastUseMs > m_sessionMs) {
    m_sessions.erase(it);
    return false;
  }
  return true;
}

std::int64_t TWebAccess::BeginLogin(const std::string& address) {
  const std::lock_guard lock(m_mutex);
  const std::int64_t now = NowMs();
  if (const auto it = m_failures.find(address); it != m_failures.end()) {
    const std::int64_t left = it->second.nextTryMs - now;
    // The wait is rounded up to whole seconds: 1 500 ms left reports 2.
    if (left > 0) return (left + 999) / 1000;
  }
  // A new address arriving at the cap first drops the entries whose wait has passed. If the map is
  // still full, the attempt returns 0 without being recorded.
  if (m_failures.size() >= kMaxAddresses && m_failures.find(address) == m_failures.end())
    std::erase_if(m_failures, [&](const auto& entry) { return entry.second.nextTryMs <= now; });
  if (m_failures.size() >= kMaxAddresses) return 0;
  TFailures& f = m_failures[address];
  ++f.count;
  if (f.count >= kFreeFailures) {
    // With kFreeFailures at 3, the third counted attempt sets a 1 s wait, the fourth 2 s and the
    // fifth 4 s. The doublings stop at 6, which would be 64 s, and are clipped to
    // kMaxDelaySeconds, 60.
    const int doublings = std::min(f.count - kFreeFailures, 6);
    const std::int64_t delay = std::min<std::int64_t>(std::int64_t{1} << doublings, kMaxDelaySeconds);
    f.nextTryMs = now + delay * 1000;
  }
  return 0;
}

void TWebAccess::LoginSucceeded(const std::string& address) {
  const std::lock_guard lock(m_mutex);
  m_failures.erase(address);
}

}  // namespace norvista::web
