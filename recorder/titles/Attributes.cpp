#include "recorder/titles/Attributes.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "common/TextUtils.h"

namespace norvista {

bool TColl::Add(std::unique_ptr<TAttribute> item) {
  if (m_items.size() >= kMaxCount) return false;
  if (m_items.size() == m_items.capacity()) m_items.reserve(std::min(m_items.capacity() + kGrowStep, kMaxCount));
  m_items.push_back(std::move(item));
  return true;
}

void TColl::Clear() {
  m_items.clear();
  m_items.shrink_to_fit();
}

const TAttribute* TColl::At(std::ptrdiff_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_items.size()) return nullptr;
  return m_items[static_cast<std::size_t>(index)].get();
}

void TAttributes::SetText(std::string_view text) {
  m_text = text;
  m_items.Clear();
  m_index.clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find("\r\n", start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 2;

    const std::size_t sep = line.find(kSeparator);
    if (sep != std::string_view::npos && sep != 0) {
      const std::string_view key = Trim(line.substr(0, sep));
      const std::string_view value = Trim(line.substr(sep + kSeparator.size()));
      // Only non-empty values are kept, so any kept entry of the key already
      // holds the winning value.
      if (!value.empty()) {
        std::string folded = LowerCase(key);
        if (!m_index.contains(folded) &&
            m_items.Add(std::make_unique<TAttribute>(TAttribute{std::string(key), std::string(value)}))) {
          m_index.emplace(std::move(folded), m_items.Count() - 1);
        }
      }
    }
    if (last) break;
  }
}

bool TAttributes::Has(std::string_view key) const { return m_index.contains(LowerCase(key)); }

std::string TAttributes::Value(std::string_view key) const {
  const auto it = m_index.find(LowerCase(key));
  if (it == m_index.end()) return {};
  return m_items.At(static_cast<std::ptrdiff_t>(it->second))->value;
}

std::int32_t TAttributes::IntValue(std::string_view key) const { return DecimalOrZero(Value(key)); }

std::int32_t DecimalOrZero(std::string_view text) {
  if (text.empty()) return 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(value);
}

}  // namespace norvista
