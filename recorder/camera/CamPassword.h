// The encoding of passwords stored in camera settings files: every byte of the
// password XOR the byte of a fixed key at the same position (modulo the key's
// length), written as two lowercase hexadecimal digits. The key is a setting
// of the build; files written with one key read back only with the same key.
// The bytes are those of the password in Windows-1251, the code page of the
// settings files: passwords come in and go out as UTF-8 text.
//
// Free functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace norvista {

// The build's key.
std::string_view PasswordKey();

std::string EncodePassword(std::string_view password, std::string_view key = PasswordKey());
// Pairs of characters in turn (an odd last one is ignored); a pair that is
// not hexadecimal reads as 32.
std::string DecodePassword(std::string_view text, std::string_view key = PasswordKey());

}  // namespace norvista
