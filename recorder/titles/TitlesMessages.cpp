/*
 * Builds the texts the client sends: each message is key-value lines from AddLine, closed by one
 * more CR LF that makes the empty ending line. ActionID tags messages from the clock and a random
 * number, and LoginSecret picks the plain or MD5 form of the password.
 */
#include "recorder/titles/TitlesMessages.h"

#include "common/Codepage.h"
#include "common/DateTimeFormat.h"
#include "common/FormatSettings.h"
#include "common/Md5.h"

namespace norvista {

namespace {

void AddLine(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  out.append(": ");
  out.append(value);
  out.append("\r\n");
}

}  // namespace

std::string LoginMessage(std::string_view userName, std::string_view secret, std::string_view actionID,
                         std::string_view eventMask) {
  std::string out;
  AddLine(out, "Action", "Login");
  AddLine(out, "ActionID", actionID);
  AddLine(out, "Username", userName);
  AddLine(out, "Secret", secret);
  AddLine(out, "EventMask", eventMask);
  out.append("\r\n");
  return out;
}

std::string LogoffMessage(std::string_view actionID) {
  std::string out;
  AddLine(out, "Action", "Logoff");
  AddLine(out, "ActionID", actionID);
  out.append("\r\n");
  return out;
}

std::string PingMessage(std::string_view actionID) {
  std::string out;
  AddLine(out, "Action", "Ping");
  AddLine(out, "ActionID", actionID);
  out.append("\r\n");
  return out;
}

std::string ActionID(TDateTime now, int random) {
  // Built once on first use and shared by every later call.
  static const TFormatSettings kFormat = TFormatSettings::Fixed();
  // The random number is not padded: 5 adds one digit and 1023 adds four, so identifiers are 18 to
  // 21 characters long.
  return FormatDateTime("ddmmyyyyhhnnsszzz", now, kFormat) + std::to_string(random);
}

std::string LoginSecret(TAuthMode mode, std::string_view challenge, std::string_view password) {
  // Example: DigestIfAsked with an empty challenge sends the password as it is, while Digest
  // hashes even an empty challenge, which is the password alone.
  const bool digest = mode == TAuthMode::Digest || (mode == TAuthMode::DigestIfAsked && !challenge.empty());
  if (!digest) return std::string(password);
  // Joined as UTF-8 and converted together, so the digest covers the Windows-1251 bytes, not the
  // UTF-8 ones.
  return Md5Hex(Utf8ToCp1251(std::string(challenge) + std::string(password)));
}

}  // namespace norvista
