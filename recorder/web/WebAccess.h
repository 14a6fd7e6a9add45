// Who may look: the sessions that a login opened and the slowing of failed
// logins per address. Times come from the injected clock, so expiry and the
// slowing are tested without waiting.
//
// Thread-safe (one lock); the web server calls it from its network thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/Clock.h"

namespace norvista::web {

class TWebAccess {
 public:
  // After this many failures in a row from one address every further
  // attempt waits, doubling from one second up to kMaxDelaySeconds.
  static constexpr int kFreeFailures = 3;
  static constexpr int kMaxDelaySeconds = 60;
  static constexpr std::size_t kMaxSessions = 1024;
  static constexpr std::size_t kMaxAddresses = 4096;

  TWebAccess(const TClock& clock, int sessionMinutes);

  // A new session for `user`: its token (64 hex digits from the system's
  // random source). The oldest session goes when kMaxSessions are open.
  std::string OpenSession(const std::string& user);
  // The user of a live session, which is kept alive by the call; empty for
  // an unknown or expired token (an expired one is removed).
  std::optional<std::string> Touch(const std::string& token);
  void CloseSession(const std::string& token);
  // Whether the session is still open, without keeping it alive: a stream
  // ends when its session does (an expired one is removed).
  bool Alive(const std::string& token);

  // A login from `address` is about to be checked: 0 when it may be, and
  // then the attempt already counts as a failure (so logins sent at once
  // cannot all pass the wait while their slow checks run); otherwise the
  // seconds it must still wait, and nothing is counted.
  std::int64_t BeginLogin(const std::string& address);
  // The check passed: the address's failures are forgotten.
  void LoginSucceeded(const std::string& address);

 private:
  struct TSession {
    std::string user;
    std::int64_t lastUseMs = 0;
  };
  struct TFailures {
    int count = 0;
    std::int64_t nextTryMs = 0;
  };
  std::int64_t NowMs() const;

  const TClock& m_clock;
  const std::int64_t m_sessionMs;
  mutable std::mutex m_mutex;
  std::map<std::string, TSession> m_sessions;
  std::map<std::string, TFailures> m_failures;
};

}  // namespace norvista::web
