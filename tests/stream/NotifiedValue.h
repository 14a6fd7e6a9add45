// What the stream tests compare of a reader's notification besides its
// number: the one value its payload carries.
#pragma once

#include <variant>

#include "recorder/stream/StreamNotifications.h"

namespace norvista::testing {

// The error code (1126) or the stream mode (1131); 0 for the other kinds.
inline int NotifiedValue(const TNotification& n) {
  if (const auto* error = std::get_if<TStreamError>(&n.payload)) return ErrorNumber(error->code);
  if (const auto* mode = std::get_if<TStreamModeChanged>(&n.payload)) return mode->mode;
  return 0;
}

}  // namespace norvista::testing
