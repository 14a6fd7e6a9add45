/*
 * Keeps m_lines and m_text in step: SetText rebuilds the text after splitting and trimming, and
 * Add appends to both and drops the oldest line from both once the limit is passed.
 */
#include "recorder/titles/TitlesLines.h"

namespace norvista {

void TTitlesLines::SetText(std::string_view text) {
  m_lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      m_lines.emplace_back(text.substr(start));
      break;
    }
    m_lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // CR followed by LF is one break, and a lone CR or LF is one too, so "A\n\r" gives "A" and an
    // empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  Trim();
  RebuildText();
}

void TTitlesLines::Add(std::string_view line) {
  m_lines.emplace_back(line);
  m_text.append(line);
  m_text.append("\r\n");
  if (m_lines.size() > kMaxLines) {
    // The front line's length plus its CR LF is exactly what that line added to m_text.
    m_text.erase(0, m_lines.front().size() + 2);
    m_lines.pop_front();
  }
}

void TTitlesLines::Clear() {
  m_lines.clear();
  m_text.clear();
}

std::string TTitlesLines::VisibleText(std::int64_t fit) const {
  const auto count = static_cast<std::int64_t>(m_lines.size());
  if (count <= fit) return m_text;
  std::string out;
  // Lines whose index is greater than count - fit.
  for (std::int64_t i = count - fit + 1; i < count; ++i) {
    out.append(m_lines[static_cast<std::size_t>(i)]);
    out.append("\r\n");
  }
  return out;
}

void TTitlesLines::Trim() {
  while (m_lines.size() > kMaxLines) m_lines.pop_front();
}

void TTitlesLines::RebuildText() {
  m_text.clear();
  for (const std::string& line : m_lines) {
    m_text.append(line);
    m_text.append("\r\n");
  }
}

}  // namespace norvista
