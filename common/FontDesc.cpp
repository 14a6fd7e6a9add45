/*
 * Maps colours to and from their text names, and turns a font description into its one-line
 * comma-separated form and back. FontToText writes the six fields in a fixed order using
 * ColorToString, and ApplyFontText reads them in that same order using StringToColor. Both colour
 * functions scan the same kColorNames table, so any colour that has a name round-trips through its
 * name.
 */
#include "common/FontDesc.h"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/TextUtils.h"

namespace norvista {

namespace {

// High byte that marks a system colour; each system entry below ORs its index into the low bits.
constexpr TColor kSys = static_cast<TColor>(0xFF000000u);

constexpr std::array<std::pair<TColor, std::string_view>, 52> kColorNames = {{
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {kSys | 0, "clScrollBar"},
    {kSys | 1, "clBackground"},
    {kSys | 2, "clActiveCaption"},
    {kSys | 3, "clInactiveCaption"},
    {kSys | 4, "clMenu"},
    {kSys | 5, "clWindow"},
    {kSys | 6, "clWindowFrame"},
    {kSys | 7, "clMenuText"},
    {kSys | 8, "clWindowText"},
    {kSys | 9, "clCaptionText"},
    {kSys | 10, "clActiveBorder"},
    {kSys | 11, "clInactiveBorder"},
    {kSys | 12, "clAppWorkSpace"},
    {kSys | 13, "clHighlight"},
    {kSys | 14, "clHighlightText"},
    {kSys | 15, "clBtnFace"},
    {kSys | 16, "clBtnShadow"},
    {kSys | 17, "clGrayText"},
    {kSys | 18, "clBtnText"},
    {kSys | 19, "clInactiveCaptionText"},
    {kSys | 20, "clBtnHighlight"},
    {kSys | 21, "cl3DDkShadow"},
    {kSys | 22, "cl3DLight"},
    {kSys | 23, "clInfoText"},
    {kSys | 24, "clInfoBk"},
    {kSys | 26, "clHotLight"},
    {kSys | 27, "clGradientActiveCaption"},
    {kSys | 28, "clGradientInactiveCaption"},
    {kSys | 29, "clMenuHighlight"},
    {kSys | 30, "clMenuBar"},
    {kClNone, "clNone"},
    {kClDefault, "clDefault"},
}};

}  // namespace

// Linear scan where the first matching entry wins; colours without a name fall through to
// hexadecimal.
std::string ColorToString(TColor color) {
  for (const auto& [value, name] : kColorNames)
    if (value == color) return std::string(name);
  char buffer[16];
  // The cast to unsigned makes negative system colours print as their raw bits, e.g. kSys | 31
  // gives "$FF00001F"; nine characters plus the terminator fit the buffer.
  std::snprintf(buffer, sizeof buffer, "$%08X", static_cast<std::uint32_t>(color));
  return buffer;
}

// Names are tried before numbers, so a name is never read as an integer.
std::optional<TColor> StringToColor(std::string_view text) {
  for (const auto& [value, name] : kColorNames)
    if (SameText(name, text)) return value;
  std::int32_t v = 0;
  if (TryStrToInt(text, v)) return v;
  return std::nullopt;
}

// Style letters always come in the order B, I, U, S, and no style leaves the field empty, e.g.
// "Arial,10,,0,clBlack,204".
std::string FontToText(const TFontDesc& font) {
  std::string style;
  if (font.bold) style += 'B';
  if (font.italic) style += 'I';
  if (font.underline) style += 'U';
  if (font.strikeOut) style += 'S';
  return font.name + "," + std::to_string(font.size) + "," + style + "," +
         std::to_string(static_cast<int>(font.pitch)) + "," + ColorToString(font.color) + "," +
         std::to_string(font.charset);
}

void ApplyFontText(std::string_view text, TFontDesc& font) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  // Running to i == size closes the last field even when it is empty, so "Arial," gives two
  // fields, the second empty, and an empty text gives one empty field.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',' || text[i] == ';') {
      fields.push_back(Trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // Edits go to a copy that is assigned back in a single step, also on the early colour return.
  TFontDesc f = font;
  std::int32_t n = 0;
  for (size_t i = 0; i < fields.size() && i < 6; ++i) {
    const std::string_view field = fields[i];
    switch (i) {
      case 0:
        if (!field.empty()) f.name = std::string(field);
        break;
      case 1:
        if (TryStrToInt(field, n)) f.size = n;
        break;
      // The four flags are always set anew from the letters found anywhere in the field, in any
      // case: "bx" gives bold only, and an empty field clears all four.
      case 2: {
        const std::string upper = UpperCase(field);
        f.bold = upper.find('B') != std::string::npos;
        f.italic = upper.find('I') != std::string::npos;
        f.underline = upper.find('U') != std::string::npos;
        f.strikeOut = upper.find('S') != std::string::npos;
        break;
      }
      case 3:
        // Values outside 0..2 keep the old pitch.
        if (TryStrToInt(field, n) && n >= 0 && n <= 2) f.pitch = static_cast<TFontPitch>(n);
        break;
      case 4: {
        const auto color = StringToColor(field);
        if (!color) {
          // Name, size, style and pitch read so far are kept; the colour and the character set
          // stay as they were.
          font = f;
          return;
        }
        f.color = *color;
        break;
      }
      case 5:
        if (TryStrToInt(field, n) && n >= 0 && n <= 255) f.charset = n;
        break;
    }
  }
  // One change for the whole text.
  font = f;
}

}  // namespace norvista
