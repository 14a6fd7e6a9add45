// The titles server's own events: caption lines for a channel, and the
// clearing of a channel. Both parse like every server event and then read
// their keys ("TitlesChannelID", "TitlesText").
//
// User-interface thread; like every event they live only during the client's
// callback.
#pragma once

#include <cstdint>
#include <string>

#include "recorder/titles/ServerEvents.h"

namespace norvista {

class TTitlesBaseEvent : public TServerEvent {
 public:
  void Parse(std::string_view text, TDateTime received) override;
  // 0 when absent or not a number.
  std::int32_t TitlesChannelID() const { return m_titlesChannelID; }

 private:
  std::int32_t m_titlesChannelID = 0;
};

// One more caption line for the channel.
class TTitlesEvent : public TTitlesBaseEvent {
 public:
  void Parse(std::string_view text, TDateTime received) override;
  const std::string& TitlesText() const { return m_titlesText; }

 private:
  std::string m_titlesText;
};

// The channel's lines are to be removed.
class TTitlesClearEvent : public TTitlesBaseEvent {};

}  // namespace norvista
