// What the titles server sends, parsed: the base of every response and event.
// It owns the parsed attributes of its message and offers the lookups of a
// value by key.
//
// Objects of this tree live only while the client hands them to its owner's
// callback (user-interface thread); owners copy what they keep.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/DateTime.h"
#include "recorder/titles/Attributes.h"

namespace norvista {

class TReplica {
 public:
  virtual ~TReplica() = default;

  // Stores the time, parses the message text (without its terminating empty
  // line) and reads the fields of the class.
  virtual void Parse(std::string_view text, TDateTime received) = 0;

  const TAttributes& Attributes() const { return m_attributes; }
  std::string Value(std::string_view key) const { return m_attributes.Value(key); }
  std::int32_t IntValue(std::string_view key) const { return m_attributes.IntValue(key); }

 protected:
  TAttributes m_attributes;
};

// "yes", "true", "y", "t", "1", "on", "enabled", "enable" or "en" in any
// letter case.
bool ProtocolBool(std::string_view value);

}  // namespace norvista
