/*
 * Trims bytes at or below the space code, folds Latin and two-byte Cyrillic letters to lower or
 * upper case without changing byte length, and reads signed decimal or hexadecimal integers.
 * LowerCase and UpperCase share one folding pass, and SameText compares the lower-cased copies of
 * both strings. TryStrToInt and TryStrToInt64 give ParseInteger the bounds and hexadecimal width
 * of their type, and StrToIntDef wraps the 32-bit reader with a fallback.
 */
#include "common/TextUtils.h"

#include <limits>

namespace norvista {

std::string_view TrimLeft(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  return text.substr(b);
}

std::string_view TrimRight(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(0, e);
}

std::string_view Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

namespace {

// Folds one two-byte Cyrillic sequence (lead D0 or D1) in place.
void FoldCyrillic(unsigned char& lead, unsigned char& tail, bool lower) {
  // Rebuilds the code point from the two bytes; for example "А" D0 90 gives (0x10 << 6) | 0x10 =
  // 0x410.
  unsigned cp = ((lead & 0x1Fu) << 6) | (tail & 0x3Fu);
  if (lower) {
    // U+0400..U+040F (Ё and its group) sit 0x50 below their lower forms, and U+0410..U+042F sit
    // 0x20 below.
    if (cp >= 0x400 && cp <= 0x40F)
      cp += 0x50;
    else if (cp >= 0x410 && cp <= 0x42F)
      cp += 0x20;
    else
      return;
  } else {
    if (cp >= 0x450 && cp <= 0x45F)
      cp -= 0x50;
    else if (cp >= 0x430 && cp <= 0x44F)
      cp -= 0x20;
    else
      return;
  }
  // Both bytes are rewritten because the lead can change: Ё U+0401 + 0x50 = U+0451 encodes as D1
  // 91, no longer starting with D0.
  lead = static_cast<unsigned char>(0xC0 | (cp >> 6));
  tail = static_cast<unsigned char>(0x80 | (cp & 0x3F));
}

std::string Fold(std::string_view text, bool lower) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    auto& c = reinterpret_cast<unsigned char&>(out[i]);
    if (c < 0x80) {
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
      if (!lower && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    } else if ((c == 0xD0 || c == 0xD1) && i + 1 < out.size()) {
      auto& tail = reinterpret_cast<unsigned char&>(out[i + 1]);
      if ((tail & 0xC0) == 0x80) {
        FoldCyrillic(c, tail, lower);
        // Skips the tail so it is not examined again as a lead byte.
        ++i;
      }
    }
  }
  return out;
}

bool ParseInteger(std::string_view text, std::int64_t minValue, std::int64_t maxValue, int hexDigitsMax,
                  std::int64_t& out) {
  // Only leading blanks are skipped; a trailing blank fails the digit check, so "12 " is rejected.
  text = TrimLeft(text);
  size_t i = 0;
  bool negative = false;
  // A sign may come before the "$" or "0x" prefix, so "-$10" reads as -16.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A lone sign, a bare "$" or "0x", or empty text is rejected here.
  if (i >= text.size()) return false;
  if (hex) {
    if (text.size() - i > static_cast<size_t>(hexDigitsMax)) {
      // Leading zeros do not count against the width.
      while (i < text.size() - 1 && text[i] == '0' && text.size() - i > static_cast<size_t>(hexDigitsMax)) ++i;
      if (text.size() - i > static_cast<size_t>(hexDigitsMax)) return false;
    }
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return false;
      v = (v << 4) | static_cast<unsigned>(d);
    }
    // Hexadecimal fills the whole width, so the top bit is the sign.
    std::int64_t s;
    // With width 8, "$FFFFFFFF" gives v = 0xFFFFFFFF, and the 32-bit cast turns it into -1.
    if (hexDigitsMax == 8)
      s = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    else
      s = static_cast<std::int64_t>(v);
    out = negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(s)) : s;
    return true;
  }
  std::uint64_t v = 0;
  // For a negative 32-bit value the limit is -(minValue + 1) + 1 = 2147483648; this avoids
  // negating minValue itself, which would overflow.
  const std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(-(minValue + 1)) + 1 : static_cast<std::uint64_t>(maxValue);
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const unsigned d = static_cast<unsigned>(c - '0');
    // The check runs before multiplying: for limit 2147483647 and v = 214748364, d = 7 passes
    // ((2147483647 - 7) / 10 = 214748364) but d = 8 fails.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  // Negating in unsigned arithmetic lets v = 2147483648 become -2147483648 without a signed
  // overflow.
  out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

}  // namespace

std::string LowerCase(std::string_view text) { return Fold(text, true); }
std::string UpperCase(std::string_view text) { return Fold(text, false); }
// Folding never changes byte length, so texts of different sizes cannot match, and the size test
// avoids both copies.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && LowerCase(a) == LowerCase(b); }

bool TryStrToInt(std::string_view text, std::int32_t& out) {
  std::int64_t v = 0;
  if (!ParseInteger(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 8, v))
    return false;
  // ParseInteger has already kept v within the 32-bit range, so this narrowing loses nothing.
  out = static_cast<std::int32_t>(v);
  return true;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t def) {
  std::int32_t v = def;
  // On failure `v` may hold anything, so `def` is returned directly.
  return TryStrToInt(text, v) ? v : def;
}

bool TryStrToInt64(std::string_view text, std::int64_t& out) {
  return ParseInteger(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 16,
                      out);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

}  // namespace norvista
