// The titles client a camera runs: the protocol client that also knows the
// titles events ("titles" and "titlesclear"); every other event name is left
// to the base, which makes a plain server event of it.
//
// Same thread and ownership rules as TTitlesBaseClient.
#pragma once

#include <memory>

#include "recorder/titles/TitlesBaseClient.h"
#include "recorder/titles/TitlesEvents.h"

namespace norvista {

class TTitlesClient : public TTitlesBaseClient {
 public:
  using TTitlesBaseClient::TTitlesBaseClient;

 protected:
  std::unique_ptr<TServerEvent> CreateEvent(std::string_view name) override;
};

}  // namespace norvista
