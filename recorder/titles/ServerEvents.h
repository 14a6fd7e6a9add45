// Events of the titles server: messages it sends on its own. The client picks
// the class from the "Event" value (TTitlesBaseClient, and CreateEvent of a
// derived client for further names) and parses the message into it.
//
// User-interface thread; see Replica.h for the lifetime.
#pragma once

#include <string>

#include "recorder/titles/Replica.h"

namespace norvista {

class TServerEvent : public TReplica {
 public:
  void Parse(std::string_view text, TDateTime received) override;

  TDateTime Received() const { return m_received; }
  const std::string& Privilege() const { return m_privilege; }
  const std::string& Text() const { return m_text; }

 private:
  TDateTime m_received = 0;
  std::string m_privilege;
  std::string m_text;
};

class TMessageEvent : public TServerEvent {
 public:
  void Parse(std::string_view text, TDateTime received) override;
  const std::string& FromUser() const { return m_fromUser; }
  const std::string& ToUser() const { return m_toUser; }
  const std::string& MessageText() const { return m_messageText; }

 private:
  std::string m_fromUser;
  std::string m_toUser;
  std::string m_messageText;
};

class TShutdownEvent : public TServerEvent {};

class TAuthEvent : public TServerEvent {
 public:
  void Parse(std::string_view text, TDateTime received) override;
  const std::string& Username() const { return m_username; }

 private:
  std::string m_username;
};

class TLoginEvent : public TAuthEvent {
 public:
  void Parse(std::string_view text, TDateTime received) override;
  bool Auth() const { return m_auth; }

 private:
  bool m_auth = false;
};

class TLogOffEvent : public TAuthEvent {};

}  // namespace norvista
