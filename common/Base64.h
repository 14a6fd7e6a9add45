// Base64 with the standard alphabet and "=" padding, on one line, as HTTP
// Basic authorisation wants it. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace norvista {

std::string Base64Encode(std::string_view bytes);

}  // namespace norvista
