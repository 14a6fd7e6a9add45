// Looking a host name up without letting a stop wait for it.
//
// getaddrinfo blocks for as long as the name servers take (a server that does
// not answer costs the resolver's time-outs times its attempts, per search
// domain: tens of seconds) and nothing interrupts it. A worker that must stop
// at once (the stream reader, the command sender) therefore looks names up
// here: the lookup runs on a lookup thread of its own, and the worker waits
// for the answer only until its stop is requested; then it gives the lookup
// up and goes on as if the name had not resolved.
//
// Who owns what: the lookup thread is detached. It holds shared ownership of
// everything it touches (the name, the lookup function, the slot its answer
// goes into), so it may finish after the worker that asked, and after every
// THostLookup, are gone; nobody joins it, and it ends by itself when the
// lookup function returns. An answer nobody waits for any more is dropped.
// A lookup function must therefore own what it uses, not borrow it.
//
// One lookup of a name runs at a time per lookup object (copies share it):
// whoever asks for a name that is still being looked up waits for that same
// answer (a reader connecting again, a second camera or a command to the same
// camera), so a name server that does not answer costs one thread per name,
// not one per attempt. Answers are not kept: each connection looks up afresh,
// as the system would.
//
// Threads: any thread may call Resolve, also at once from several. Qt-free.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace norvista {

// Looks `host` up, blocking: its IPv4 address in network order, or nullopt.
using TLookupFunction = std::function<std::optional<std::uint32_t>(const std::string& host)>;

class THostLookup {
 public:
  // The system's lookup (getaddrinfo). Every such object shares one set of
  // lookups in flight.
  THostLookup();
  // Another lookup function (tests); its copies share its lookups in flight.
  explicit THostLookup(TLookupFunction lookup);

  // The IPv4 address (network order) of a dotted address, at once, or of a
  // name, from a lookup thread. Nullopt for an empty host, a name that does
  // not resolve, a lookup thread that cannot be started, and when `stop` is
  // requested before the answer comes (the lookup goes on without a waiter).
  std::optional<std::uint32_t> Resolve(const std::string& host, std::stop_token stop) const;

  // getaddrinfo for IPv4 on the calling thread: the default lookup function.
  static std::optional<std::uint32_t> SystemLookup(const std::string& host);
  // Callers waiting for an answer of this lookup object (or its copies).
  int Waiting() const;
  // Lookup threads of the process that have not finished their lookup yet,
  // whether or not anyone still waits for them.
  static int Running();

 private:
  struct TShared;
  std::shared_ptr<TShared> m_shared;
};

}  // namespace norvista
