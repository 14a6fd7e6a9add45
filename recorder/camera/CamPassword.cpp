/*
 * Encodes and decodes stored passwords. EncodePassword converts the UTF-8 text to Windows-1251,
 * XORs each byte with the key byte at the same index, and writes each result as two hex digits.
 * DecodePassword walks those pairs back the same way and converts the result to UTF-8.
 */
#include "recorder/camera/CamPassword.h"

#include "common/Codepage.h"

#ifndef NORVISTA_PASSWORD_KEY
#define NORVISTA_PASSWORD_KEY "5A8A0D7CD83FF550DA92F3175DCE69FF"
#endif

namespace norvista {

namespace {

// Gives the value of one hexadecimal digit in either letter case, and -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key repeats: byte i uses key[i % size], so the eleventh byte of a 32-byte key serves
// password bytes 10, 42 and 74.
unsigned char KeyByte(std::string_view key, std::size_t i) {
  return key.empty() ? 0 : static_cast<unsigned char>(key[i % key.size()]);
}

}  // namespace

std::string_view PasswordKey() { return NORVISTA_PASSWORD_KEY; }

std::string EncodePassword(std::string_view password, std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The stored bytes are those of the settings files' code page, so a file
  // written by an earlier installation decodes to the same password.
  const std::string bytes = Utf8ToCp1251(password);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]) ^ KeyByte(key, i);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string DecodePassword(std::string_view text, std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    const unsigned char value = hi < 0 || lo < 0 ? 32 : static_cast<unsigned char>(hi * 16 + lo);
    // Pair i/2 is byte i/2 of the encoded text, so it takes the same key byte the encoder used at
    // that index.
    out += static_cast<char>(value ^ KeyByte(key, i / 2));
  }
  return Cp1251ToUtf8(out);
}

}  // namespace norvista
