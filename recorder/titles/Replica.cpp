#include "recorder/titles/Replica.h"

#include "common/TextUtils.h"
#include "recorder/titles/ServerEvents.h"
#include "recorder/titles/ServerResponses.h"

namespace norvista {

bool ProtocolBool(std::string_view value) {
  const std::string v = LowerCase(value);
  return v == "yes" || v == "true" || v == "y" || v == "t" || v == "1" || v == "on" || v == "enabled" ||
         v == "enable" || v == "en";
}

void TServerResponse::Parse(std::string_view text, TDateTime received) {
  m_received = received;
  m_attributes.SetText(text);
  m_response = Value("Response");
  m_message = Value("Message");
  m_actionID = Value("ActionID");
  m_text = text;
  m_responseCode = IntValue("ResponseCode");
}

void THelloResponse::Parse(std::string_view text, TDateTime received) {
  TServerResponse::Parse(text, received);
  m_version = Value("Version");
  m_md5 = Value("MD5");
}

void TEventMaskResponse::Parse(std::string_view text, TDateTime received) {
  TServerResponse::Parse(text, received);
  m_eventMask = Value("EventMask");
}

void TServerEvent::Parse(std::string_view text, TDateTime received) {
  m_received = received;
  m_text = text;
  m_attributes.SetText(text);
  m_privilege = Value("Privilege");
}

void TMessageEvent::Parse(std::string_view text, TDateTime received) {
  TServerEvent::Parse(text, received);
  m_fromUser = Value("FromUser");
  m_toUser = Value("ToUser");
  m_messageText = Value("MessageText");
}

void TAuthEvent::Parse(std::string_view text, TDateTime received) {
  TServerEvent::Parse(text, received);
  m_username = Value("Username");
}

void TLoginEvent::Parse(std::string_view text, TDateTime received) {
  TAuthEvent::Parse(text, received);
  m_auth = ProtocolBool(Value("Auth"));
}

}  // namespace norvista
