// Hostile bytes from a titles server, handed to a connected, logged-in
// client in reads the input splits itself: framing, attributes, the
// response and event factories and the client's reactions must hold up, and
// the receive buffer must stay within its bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "recorder/titles/TitlesClient.h"
#include "tests/titles/ScriptTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvista;
  if (size < 1) return 0;
  TManualClock clock;
  auto state = std::make_shared<testing::TScriptState>();
  TTitlesClient client(std::make_unique<testing::TScriptTransport>(state), clock);
  client.OnEvent = [](TTitlesBaseClient&, TServerEvent&) {};
  client.Connect();
  if (state->sink == nullptr) return 0;
  state->sink->TransportConnectDone();
  const std::string login =
      "Response: Hello\r\nVersion: 1.0\r\nMD5: c0ffee\r\n\r\n"
      "Response: Success\r\nMessage: Authentication accepted\r\n\r\n";
  const std::string stream = (data[0] & 1) != 0 ? login + std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                                : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  std::uint32_t seed = data[0];
  for (std::size_t at = 0; at < stream.size() && state->sink != nullptr;) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = 1 + (seed >> 16) % 700;
    state->incoming += stream.substr(at, n);
    at += n;
    state->sink->TransportReadable();
    if ((seed & 0x700) == 0) {
      clock.Advance(5000);
      state->sink->TransportTimer();
    }
    if (client.ReceiveBufferSize() > (std::size_t{2} << 20)) __builtin_trap();
  }
  return 0;
}
