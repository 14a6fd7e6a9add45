// The attributes of one titles-protocol message: its lines of "key: value",
// parsed into key/value pairs that are looked up by key without regard to
// letter case.
//
// A line without ": " (or with it at the very start) is no attribute; keys
// and values are trimmed of blanks and control characters; the first
// non-empty value of a key wins and empty values are never kept. The
// collection holds at most kMaxCount pairs: a message with more distinct keys
// keeps the first ones and drops the rest.
//
// Plain value types, one thread at a time. Texts are UTF-8 (the client turns
// the wire's Windows-1251 into UTF-8 before parsing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvista {

struct TAttribute {
  std::string key;
  std::string value;
};

// A growable array of attributes: no storage until the first one, grows in
// steps of kGrowStep entries, never holds more than kMaxCount.
class TColl {
 public:
  static constexpr std::size_t kGrowStep = 64;
  static constexpr std::size_t kMaxCount = 32768;

  // False (and the attribute dropped) when the collection is full.
  bool Add(std::unique_ptr<TAttribute> item);
  void Clear();
  std::size_t Count() const { return m_items.size(); }
  std::size_t Capacity() const { return m_items.capacity(); }
  // No entry (null) for an index outside 0..Count()-1.
  const TAttribute* At(std::ptrdiff_t index) const;

 private:
  std::vector<std::unique_ptr<TAttribute>> m_items;
};

class TAttributes {
 public:
  static constexpr std::string_view kSeparator = ": ";

  const std::string& Text() const { return m_text; }
  // Drops the old attributes and parses the text.
  void SetText(std::string_view text);
  std::string_view Separator() const { return kSeparator; }

  std::size_t Count() const { return m_items.Count(); }
  const TAttribute* At(std::ptrdiff_t index) const { return m_items.At(index); }
  const TColl& Items() const { return m_items; }

  bool Has(std::string_view key) const;
  // The value of the key (any letter case); empty when absent.
  std::string Value(std::string_view key) const;
  // The value read as a decimal number (optional sign); 0 when absent, not a
  // number or out of the 32-bit range.
  std::int32_t IntValue(std::string_view key) const;

 private:
  std::string m_text;
  TColl m_items;
  // Lower-cased key -> index, so a long message is not parsed in square time.
  std::unordered_map<std::string, std::size_t> m_index;
};

// A decimal number with an optional sign and nothing else; 0 otherwise.
std::int32_t DecimalOrZero(std::string_view text);

}  // namespace norvista
