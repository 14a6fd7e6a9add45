// Small text helpers on UTF-8 strings: trimming, case folding that knows the
// Cyrillic letters, case-insensitive comparison, and the number readers the
// settings files need. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvista {

// Blanks and control characters (code <= 32) at either end removed.
std::string_view Trim(std::string_view text);
std::string_view TrimLeft(std::string_view text);
std::string_view TrimRight(std::string_view text);

// Latin and Cyrillic letters (with Ё and the other letters of U+0400..U+045F)
// folded; every other byte kept as it is.
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);

// Decimal with optional sign, or hexadecimal after "$", "0x" or "0X" (also
// after a sign); leading blanks allowed, nothing after the digits. Hexadecimal
// up to FFFFFFFF wraps into the negative range as the stored files expect.
bool TryStrToInt(std::string_view text, std::int32_t& out);
std::int32_t StrToIntDef(std::string_view text, std::int32_t def);
// Same rules for 64-bit values.
bool TryStrToInt64(std::string_view text, std::int64_t& out);

std::string IntToStr(std::int64_t value);

}  // namespace norvista
