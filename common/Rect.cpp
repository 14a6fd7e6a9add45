/*
 * Converts rectangles to and from the bracketed, comma-separated text of the settings files.
 * TextToRect fills the edges of a copy of the default in the order left, top, right, bottom.
 */
#include "common/Rect.h"

#include "common/TextUtils.h"

namespace norvista {

std::string RectToText(const TRect& rect) {
  return "[" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom) + "]";
}

TRect TextToRect(std::string_view text, const TRect& def) {
  TRect r = def;
  if (text.empty()) return r;
  if (text.size() >= 2 && (text.front() == '(' || text.front() == '[' || text.front() == '{') &&
      (text.back() == ')' || text.back() == ']' || text.back() == '}'))
    text = text.substr(1, text.size() - 2);
  int* edges[4] = {&r.left, &r.top, &r.right, &r.bottom};
  // Example: "(1,2,x)" loses its brackets, sets left 1 and top 2, then stops for want of a third
  // comma, so right and bottom keep def's values.
  for (int i = 0; i < 4; ++i) {
    std::string_view field = text;
    if (i < 3) {
      const size_t comma = text.find(',');
      // A field counts only when the comma after it is there.
      if (comma == std::string_view::npos) break;
      field = text.substr(0, comma);
      text = text.substr(comma + 1);
    }
    std::int32_t v = 0;
    if (TryStrToInt(Trim(field), v)) *edges[i] = v;
  }
  return r;
}

}  // namespace norvista
