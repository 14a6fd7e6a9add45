/*
 * Each titles event first runs its parent's Parse for the common fields, then reads its own keys
 * from the same text.
 */
#include "recorder/titles/TitlesEvents.h"

namespace norvista {

void TTitlesBaseEvent::Parse(std::string_view text, TDateTime received) {
  TServerEvent::Parse(text, received);
  m_titlesChannelID = IntValue("TitlesChannelID");
}

void TTitlesEvent::Parse(std::string_view text, TDateTime received) {
  TTitlesBaseEvent::Parse(text, received);
  m_titlesText = Value("TitlesText");
}

}  // namespace norvista
