// The listening socket of the project's own test servers (the fake camera,
// the test titles server): they serve only this machine, so they listen on
// 127.0.0.1 and nowhere else.
//
// Any thread; keeps no state.
#pragma once

#include <cstdint>

#include "common/Status.h"
#include "common/UniqueFd.h"

namespace norvista {

// A non-blocking listening socket on 127.0.0.1:`port` (0: the system picks
// a free port) with room for `backlog` waiting connections. On success `fd`
// owns it and `boundPort` is the port it listens on; on failure both are
// left as they were.
TStatus ListenOnLoopback(std::uint16_t port, int backlog, TUniqueFd& fd, std::uint16_t& boundPort);

}  // namespace norvista
