// The three messages the titles client sends (Login, Logoff, Ping), the
// action identifier that tags them and the login secret.
//
// Messages are lines "key: value" each ended by CR LF, then one empty line.
// They are built here as UTF-8 text; the client turns them into
// Windows-1251 when it queues them. Free functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/DateTime.h"

namespace norvista {

// How the password travels in the login.
enum class TAuthMode : int {
  Plain = 0,          // the password itself
  Digest = 1,         // always the MD5 digest of challenge + password
  DigestIfAsked = 2,  // the digest when the hello carried a challenge, else plain
};

std::string LoginMessage(std::string_view userName, std::string_view secret, std::string_view actionID,
                         std::string_view eventMask);
std::string LogoffMessage(std::string_view actionID);
std::string PingMessage(std::string_view actionID);

// Day, month, four-digit year, hours, minutes, seconds and milliseconds of
// `now`, all with leading zeros (17 digits), then `random` (0..1023) in
// decimal.
std::string ActionID(TDateTime now, int random);

// The secret of the login: 32 lower-case hexadecimal digits of the MD5 of the
// challenge followed by the password (both as Windows-1251 bytes) for
// Digest, or for DigestIfAsked with a non-empty challenge; otherwise the
// password itself. Texts are UTF-8.
std::string LoginSecret(TAuthMode mode, std::string_view challenge, std::string_view password);

}  // namespace norvista
