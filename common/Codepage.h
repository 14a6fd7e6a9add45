// Windows-1251 <-> UTF-8, the one place where the 8-bit texts of settings
// files, templates, logs, scene metadata, requests and the titles protocol
// meet the UTF-8 the program works in.
//
// Any thread (each thread keeps its own converters). Never fails: a byte that
// Windows-1251 leaves undefined becomes U+FFFD, and a character that
// Windows-1251 cannot hold (or broken UTF-8) becomes "?".
#pragma once

#include <string>
#include <string_view>

namespace norvista {

std::string Cp1251ToUtf8(std::string_view cp1251);
std::string Utf8ToCp1251(std::string_view utf8);

}  // namespace norvista
