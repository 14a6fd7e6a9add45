// A rectangle of four edges and its text form "[left,top,right,bottom]" in
// the settings files. Plain value type and free functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace norvista {

struct TRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const TRect&) const = default;
};

std::string RectToText(const TRect& rect);
// Starts from `def`: an empty text gives it; one pair of enclosing brackets
// ((), [] or {}) is removed; fields are cut at commas (everything after the
// third comma is the bottom edge); a field that is not a number keeps the
// default's edge; a missing comma stops the reading there.
TRect TextToRect(std::string_view text, const TRect& def);

}  // namespace norvista
