// A font as the settings files describe it (name, size in points, style,
// pitch, colour, character set) and its one-line text form
// "name,size,style,pitch,colour,charset", e.g. "Arial,10,BI,0,clWhite,204".
// The picture code turns it into a real font; this part knows no toolkit.
//
// Colours are 32-bit: 0x00BBGGRR for a plain colour, 0xFF000000 plus an index
// for a system colour, clNone 0x1FFFFFFF and clDefault 0x20000000; 52 of them
// have names that the text form uses.
//
// Plain value type and free functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvista {

using TColor = std::int32_t;

inline constexpr TColor kClNone = 0x1FFFFFFF;
inline constexpr TColor kClDefault = 0x20000000;
inline constexpr TColor kClBlack = 0x000000;
inline constexpr TColor kClWhite = 0xFFFFFF;

enum class TFontPitch { Default = 0, Variable = 1, Fixed = 2 };

struct TFontDesc {
  std::string name = "Tahoma";
  int size = 8;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  TFontPitch pitch = TFontPitch::Default;
  TColor color = kClBlack;
  int charset = 204;

  bool operator==(const TFontDesc&) const = default;
};

// The colour's name when it has one, else "$" and eight upper-case
// hexadecimal digits.
std::string ColorToString(TColor color);
// A name in any letter case, or an integer (decimal, or hexadecimal after "$"
// or "0x").
std::optional<TColor> StringToColor(std::string_view text);

std::string FontToText(const TFontDesc& font);
// Applies a text form field by field to `font` (see the settings-file rules:
// fields cut at "," or ";", trimmed; a size, pitch or character set that is
// not a number keeps its value; a colour that is neither a name nor a number
// ends the reading with the fields before it applied; missing fields change
// nothing; fields after the sixth are ignored).
void ApplyFontText(std::string_view text, TFontDesc& font);

}  // namespace norvista
