#include "common/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>
#include <utility>

#include "common/ThreadAnnotations.h"

namespace norvista {

namespace {

std::atomic<int> g_running{0};

// One name being looked up; its fields are read and written under the
// shared lock.
struct TPending {
  bool done = false;
  std::optional<std::uint32_t> address;
};

}  // namespace

struct THostLookup::TShared {
  explicit TShared(TLookupFunction function) : lookup(std::move(function)) {}

  const TLookupFunction lookup;
  TMutex mutex;
  std::condition_variable_any answered;
  std::map<std::string, std::shared_ptr<TPending>> inFlight GUARDED_BY(mutex);
  int waiting GUARDED_BY(mutex) = 0;
};

THostLookup::THostLookup() {
  // One for the process, so every reader and sender shares its lookups in
  // flight. Each lookup thread holds it too, so it outlives them all.
  static const std::shared_ptr<TShared> system = std::make_shared<TShared>(TLookupFunction(&SystemLookup));
  m_shared = system;
}

THostLookup::THostLookup(TLookupFunction lookup) : m_shared(std::make_shared<TShared>(std::move(lookup))) {}

std::optional<std::uint32_t> THostLookup::Resolve(const std::string& host, std::stop_token stop) const {
  if (host.empty()) return std::nullopt;
  in_addr parsed{};
  if (inet_pton(AF_INET, host.c_str(), &parsed) == 1) return parsed.s_addr;

  TShared& shared = *m_shared;
  TUniqueLock lock(shared.mutex);
  std::shared_ptr<TPending> pending;
  if (const auto it = shared.inFlight.find(host); it != shared.inFlight.end()) {
    pending = it->second;
  } else {
    pending = std::make_shared<TPending>();
    ++g_running;
    try {
      // The thread holds its own shares of the lookup state, the name and
      // the answer's slot, and lets them go before it counts itself out: it
      // touches nothing of the caller's.
      std::thread([keep = m_shared, host, pending]() mutable {
        std::optional<std::uint32_t> address;
        try {
          address = keep->lookup(host);
        } catch (...) {
          // A lookup that failed in an unforeseen way found nothing.
        }
        {
          TMutexLock answerLock(keep->mutex);
          pending->done = true;
          pending->address = address;
          if (const auto it = keep->inFlight.find(host); it != keep->inFlight.end() && it->second == pending)
            keep->inFlight.erase(it);
        }
        keep->answered.notify_all();
        pending.reset();
        keep.reset();
        --g_running;
      }).detach();
    } catch (...) {
      // No thread to be had: the name does not resolve this time. Nobody
      // else can have joined it, the lock was held throughout.
      --g_running;
      return std::nullopt;
    }
    shared.inFlight.emplace(host, pending);
  }
  // Ends early when the caller is stopped; the lookup goes on by itself.
  ++shared.waiting;
  shared.answered.wait(lock, stop, [&] {
    shared.mutex.AssertHeld();
    return pending->done;
  });
  --shared.waiting;
  if (!pending->done) return std::nullopt;
  return pending->address;
}

std::optional<std::uint32_t> THostLookup::SystemLookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::optional<std::uint32_t> address;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found != nullptr && found->ai_addr != nullptr) {
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  }
  if (found != nullptr) freeaddrinfo(found);
  return address;
}

int THostLookup::Waiting() const {
  TMutexLock lock(m_shared->mutex);
  return m_shared->waiting;
}

int THostLookup::Running() { return g_running.load(); }

}  // namespace norvista
