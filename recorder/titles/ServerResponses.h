// Responses of the titles server: answers to the client's actions. The
// client picks the class from the "Response" and "Message" values
// (TTitlesBaseClient) and parses the message into it.
//
// User-interface thread; see Replica.h for the lifetime.
#pragma once

#include <cstdint>
#include <string>

#include "recorder/titles/Replica.h"

namespace norvista {

class TServerResponse : public TReplica {
 public:
  void Parse(std::string_view text, TDateTime received) override;

  TDateTime Received() const { return m_received; }
  const std::string& Response() const { return m_response; }
  const std::string& Message() const { return m_message; }
  const std::string& ActionID() const { return m_actionID; }
  const std::string& Text() const { return m_text; }
  std::int32_t ResponseCode() const { return m_responseCode; }

 private:
  TDateTime m_received = 0;
  std::string m_response;
  std::string m_message;
  std::string m_actionID;
  std::string m_text;
  std::int32_t m_responseCode = 0;
};

class TGetTimeResponse : public TServerResponse {};
class TSendMessageResponse : public TServerResponse {};

// The server's greeting; its MD5 value is the login challenge.
class THelloResponse : public TServerResponse {
 public:
  void Parse(std::string_view text, TDateTime received) override;
  const std::string& Version() const { return m_version; }
  const std::string& MD5() const { return m_md5; }

 private:
  std::string m_version;
  std::string m_md5;
};

class TServerBusyResponse : public THelloResponse {};
class TAccessDeniedResponse : public THelloResponse {};

class TAuthResponse : public TServerResponse {};
class TLogOffResponse : public TAuthResponse {};
class TAuthAcceptResponse : public TAuthResponse {};
class TAuthFailedResponse : public TAuthResponse {};
class TAuthRequiredResponse : public TAuthResponse {};

class TPongResponse : public TServerResponse {};

class TEventMaskResponse : public TServerResponse {
 public:
  void Parse(std::string_view text, TDateTime received) override;
  const std::string& EventMask() const { return m_eventMask; }

 private:
  std::string m_eventMask;
};

class TListCommandsResponse : public TServerResponse {};

class TErrorResponse : public TServerResponse {};
class TMissingActionResponse : public TErrorResponse {};
class TInvalidCommandResponse : public TErrorResponse {};
class TUserNotFoundResponse : public TErrorResponse {};
class TNotAllowedResponse : public TErrorResponse {};

}  // namespace norvista
