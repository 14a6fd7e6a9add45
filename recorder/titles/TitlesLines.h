// A camera's titles text as a list of lines: its text form (every line
// followed by CR LF), its reading from a text (lines at CR LF, CR or LF), and
// the choice of the lines that the titles block shows.
//
// The list keeps at most kMaxLines lines, the newest: no titles rectangle of
// a picture (at most TCamImage::kMaxSide pixels high) shows more, and a
// server that never clears its channel cannot grow the list for ever.
//
// Plain value type, one thread at a time (the camera's). Lines are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace norvista {

class TTitlesLines {
 public:
  static constexpr std::size_t kMaxLines = 16384;

  std::size_t Count() const { return m_lines.size(); }
  bool Empty() const { return m_lines.empty(); }
  const std::string& Line(std::size_t index) const { return m_lines[index]; }

  // Every line followed by CR LF; empty for no lines.
  const std::string& Text() const { return m_text; }
  // Replaces the lines. A break at the very end makes no empty last line;
  // "A\r\n\r\n" is "A" and an empty line.
  void SetText(std::string_view text);
  // Appends one line (also an empty one).
  void Add(std::string_view line);
  void Clear();

  // The text of the block when `fit` lines fit in it: the whole text when
  // the list is no longer than that; otherwise the newest fit - 1 lines, each
  // followed by CR LF, so one line of the block stays empty below the newest.
  std::string VisibleText(std::int64_t fit) const;

 private:
  void Trim();
  void RebuildText();

  std::deque<std::string> m_lines;
  std::string m_text;
};

}  // namespace norvista
