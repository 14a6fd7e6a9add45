// MD5 digest as 32 lower-case hexadecimal digits (the titles login). Any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace norvista {

std::string Md5Hex(std::string_view bytes);

}  // namespace norvista
