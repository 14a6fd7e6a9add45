/*
 * Maps the lower-case names "titles" and "titlesclear" to the titles event classes; null leaves
 * any other name to the base.
 */
#include "recorder/titles/TitlesClient.h"

namespace norvista {

std::unique_ptr<TServerEvent> TTitlesClient::CreateEvent(std::string_view name) {
  if (name == "titles") return std::make_unique<TTitlesEvent>();
  if (name == "titlesclear") return std::make_unique<TTitlesClearEvent>();
  return nullptr;
}

}  // namespace norvista
