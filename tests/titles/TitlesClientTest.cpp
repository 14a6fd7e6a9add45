// The titles client's rules without a socket: a scripted transport hands in
// what the server says and collects what the client sends, and the test
// moves the clock and fires the timer.
#include "recorder/titles/TitlesClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/Codepage.h"
#include "common/Md5.h"
#include "recorder/titles/Attributes.h"
#include "tests/titles/ScriptTransport.h"

namespace norvista {
namespace {

using testing::TScriptState;
using testing::TScriptTransport;

// The MD5 value in kHello is put in front of the password before hashing, as the login tests below
// show. kAccepted is the success response that turns the client authenticated.
constexpr const char* kHello = "Response: Hello\r\nVersion: 1.0\r\nMD5: c0ffee\r\n\r\n";
constexpr const char* kAccepted = "Response: Success\r\nMessage: Authentication accepted\r\n\r\n";

// The attributes of every message in `bytes` (Windows-1251, as sent).
std::vector<TAttributes> Messages(const std::string& bytes) {
  std::vector<TAttributes> out;
  std::size_t start = 0;
  // Bytes after the last "\r\n\r\n" are ignored, so "A: 1\r\n\r\nB: 2" gives one message.
  for (std::size_t end; (end = bytes.find("\r\n\r\n", start)) != std::string::npos; start = end + 4) {
    out.emplace_back();
    out.back().SetText(Cp1251ToUtf8(bytes.substr(start, end - start)));
  }
  return out;
}

// Templated on the client class, so the same harness drives both TTitlesClient and
// TTitlesBaseClient.
template <typename T>
class TClientFixture : public ::testing::Test {
 protected:
  TClientFixture() {
    client.OnConnect = [this](TTitlesBaseClient&) { log.push_back("connect"); };
    client.OnDisconnect = [this](TTitlesBaseClient&) { log.push_back("disconnect"); };
    client.OnLogin = [this](TTitlesBaseClient& c) {
      // The note tells whether the client already counted as authenticated while OnLogin ran. The
      // login test expects plain "login", which shows the callback fires before the state changes.
      log.push_back(c.Authenticated() ? "login (already authenticated)" : "login");
    };
    client.OnError = [this](TTitlesBaseClient&, int code) { log.push_back("error " + std::to_string(code)); };
    client.OnEvent = [this](TTitlesBaseClient&, TServerEvent& e) {
      // typeid of a reference to a polymorphic object gives its dynamic type, so the most derived
      // event class is what gets recorded.
      events.emplace_back(typeid(e));
      eventTexts.push_back(e.Text());
      // onEvent and onResponse let a test look at the object, or act on the client, from inside
      // the callback while the read is still going.
      if (onEvent) onEvent(e);
    };
    client.OnResponse = [this](TTitlesBaseClient&, TServerResponse& r) {
      responses.emplace_back(typeid(r));
      actionIDs.push_back(r.ActionID());
      if (onResponse) onResponse(r);
    };
  }

  void ConnectNow() {
    client.Connect();
    // The sink is the one the client passed to SetSink. Calling TransportConnectDone here stands
    // in for the socket finishing its connect.
    state->sink->TransportConnectDone();
  }
  void Feed(const std::string& bytes) {
    state->incoming += bytes;
    // The scripted Receive hands over all pending text in one read, so one Feed is one read by the
    // client.
    state->sink->TransportReadable();
  }
  void Tick(std::int64_t ms) {
    // The clock moves before the timer fires, so the client sees the time that has passed when it
    // handles the tick.
    clock.Advance(ms);
    state->sink->TransportTimer();
  }
  std::string TakeSent() { return std::exchange(state->sent, std::string()); }
  // Leaves an authenticated client with nothing sent, logged or recorded, so later checks only see
  // what the test itself does.
  void LogIn() {
    ConnectNow();
    Feed(kHello);
    Feed(kAccepted);
    ASSERT_TRUE(client.Authenticated());
    TakeSent();
    log.clear();
    responses.clear();
  }

  TManualClock clock;
  std::shared_ptr<TScriptState> state = std::make_shared<TScriptState>();
  std::vector<std::string> log;
  std::vector<std::type_index> events;
  std::vector<std::string> eventTexts;
  std::vector<std::type_index> responses;
  std::vector<std::string> actionIDs;
  std::function<void(TServerEvent&)> onEvent;
  std::function<void(TServerResponse&)> onResponse;
  // Last, so it goes first: its destructor still raises OnDisconnect.
  T client{std::make_unique<TScriptTransport>(state), clock};
};

using TitlesClientTest = TClientFixture<TTitlesClient>;
using TitlesBaseClientTest = TClientFixture<TTitlesBaseClient>;

TEST_F(TitlesClientTest, MessagesAreCutAtTheEmptyLineAcrossReadsInOrder) {
  ConnectNow();
  // Two messages and the start of a third in one read; an empty message and
  // one that is neither event nor response are skipped.
  Feed("Response: Pong\r\nActionID: 1\r\n\r\n\r\n\r\nHello: there\r\n\r\nResponse: Pong\r\nActionID: 2\r\n\r\nResp");
  EXPECT_EQ(actionIDs, (std::vector<std::string>{"1", "2"}));
  // The two Pongs are read. The empty message and the "Hello: there" message are dropped. What is
  // left is the 4 bytes "Resp", kept until more data arrives.
  EXPECT_EQ(client.ReceiveBufferSize(), 4u);
  // The rest of the third arrives in pieces; the terminator itself is split.
  Feed("onse: Pong\r\nActionID: 3\r\n\r");
  // The part ending in "\r\n\r" does not finish the message; the "\n" in the next read completes
  // the terminator.
  EXPECT_EQ(actionIDs.size(), 2u);
  Feed("\n");
  EXPECT_EQ(actionIDs, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(client.ReceiveBufferSize(), 0u);
  for (const auto& r : responses) EXPECT_EQ(r, std::type_index(typeid(TPongResponse)));
}

// Keys and values match without regard to case. The subclass is chosen by Response together with
// Message, and an unknown Message falls back to TServerResponse. Without a blank after the colon,
// or with an empty value, no object is made.
TEST_F(TitlesClientTest, ResponsesBecomeTheirClassByResponseAndMessage) {
  const struct {
    const char* text;
    const std::type_info* type;  // null: no object
  } cases[] = {
      {"Response: Pong", &typeid(TPongResponse)},
      {"RESPONSE: HELLO", &typeid(THelloResponse)},
      {"response: Goodbye\r\nMessage: Bye", &typeid(TLogOffResponse)},
      {"Response: Success\r\nMessage: Authentication accepted", &typeid(TAuthAcceptResponse)},
      {"Response: success\r\nMESSAGE: Server Commands List", &typeid(TListCommandsResponse)},
      {"Response: Success\r\nMessage: Server time", &typeid(TGetTimeResponse)},
      {"Response: Success\r\nMessage: The message is sent", &typeid(TSendMessageResponse)},
      {"Response: Success\r\nMessage: EventMask changed", &typeid(TEventMaskResponse)},
      {"Response: Error\r\nMessage: Access denied", &typeid(TAccessDeniedResponse)},
      {"Response: Error\r\nMessage: Server busy", &typeid(TServerBusyResponse)},
      {"Response: Error\r\nMessage: Missing action in request", &typeid(TMissingActionResponse)},
      {"Response: Error\r\nMessage: Invalid/unknown command", &typeid(TInvalidCommandResponse)},
      {"Response: Error\r\nMessage: Authentication failed", &typeid(TAuthFailedResponse)},
      {"Response: Error\r\nMessage: Authentication required", &typeid(TAuthRequiredResponse)},
      {"Response: Error\r\nMessage: User not found", &typeid(TUserNotFoundResponse)},
      {"Response: Error\r\nMessage: Not allowed", &typeid(TNotAllowedResponse)},
      {"Response: Error\r\nMessage: Something else", &typeid(TServerResponse)},
      {"Response: Success", &typeid(TServerResponse)},
      {"Response: Whatever", &typeid(TServerResponse)},
      {"Response:Hello", nullptr},  // no blank after the colon: no Response key
      {"Response: ", nullptr},
  };
  ConnectNow();
  for (const auto& c : cases) {
    responses.clear();
    Feed(std::string(c.text) + "\r\n\r\n");
    if (c.type == nullptr) {
      EXPECT_TRUE(responses.empty()) << c.text;
    } else {
      ASSERT_EQ(responses.size(), 1u) << c.text;
      EXPECT_EQ(responses[0], std::type_index(*c.type)) << c.text << " gave " << responses[0].name();
    }
  }
}

TEST_F(TitlesClientTest, ResponseFieldsAreRead) {
  ConnectNow();
  TServerResponse copy;
  onResponse = [&](TServerResponse& r) {
    EXPECT_EQ(r.Response(), "Success");
    EXPECT_EQ(r.Message(), "EventMask changed");
    EXPECT_EQ(r.ActionID(), "42");
    EXPECT_EQ(r.ResponseCode(), 200);
    // Text holds the message without its terminating empty line. Received is the clock's time when
    // the message was read.
    EXPECT_EQ(r.Text(),
              "Response: Success\r\nMessage: EventMask changed\r\nActionID: 42\r\n"
              "ResponseCode: 200\r\nEventMask: off");
    EXPECT_EQ(r.Received(), clock.Now());
    EXPECT_EQ(dynamic_cast<TEventMaskResponse&>(r).EventMask(), "off");
  };
  Feed(
      "Response: Success\r\nMessage: EventMask changed\r\nActionID: 42\r\nResponseCode: 200\r\nEventMask: off\r\n\r\n");
  // This check makes sure the callback with the field checks actually ran.
  ASSERT_EQ(responses.size(), 1u);
}

// The class is chosen by the Event value without regard to case, and an unknown name gives the
// base TServerEvent.
TEST_F(TitlesClientTest, EventsBecomeTheirClassByName) {
  const struct {
    const char* text;
    const std::type_info* type;
  } cases[] = {
      {"Event: Shutdown", &typeid(TShutdownEvent)},
      {"Event: LOGIN\r\nUsername: ivan\r\nAuth: yes", &typeid(TLoginEvent)},
      {"Event: Logoff\r\nUsername: ivan", &typeid(TLogOffEvent)},
      {"Event: Message\r\nFromUser: a\r\nToUser: b\r\nMessageText: hi", &typeid(TMessageEvent)},
      {"Event: Titles\r\nTitlesChannelID: 2\r\nTitlesText: hello", &typeid(TTitlesEvent)},
      {"event: TitlesClear\r\nTitlesChannelID: 2", &typeid(TTitlesClearEvent)},
      {"Event: Unknown", &typeid(TServerEvent)},
      {"Events: Titles", nullptr},  // starts like an event but has no Event key
      {"Event:Titles", nullptr},
  };
  ConnectNow();
  for (const auto& c : cases) {
    events.clear();
    Feed(std::string(c.text) + "\r\n\r\n");
    if (c.type == nullptr) {
      EXPECT_TRUE(events.empty()) << c.text;
    } else {
      ASSERT_EQ(events.size(), 1u) << c.text;
      EXPECT_EQ(events[0], std::type_index(*c.type)) << c.text << " gave " << events[0].name();
    }
  }
}

TEST_F(TitlesClientTest, EventFieldsAreReadAndTheWireTextIsWindows1251) {
  ConnectNow();
  std::vector<std::string> seen;
  onEvent = [&](TServerEvent& e) {
    seen.push_back(e.Privilege());
    if (auto* t = dynamic_cast<TTitlesEvent*>(&e))
      seen.push_back(std::to_string(t->TitlesChannelID()) + "|" + t->TitlesText());
    if (auto* l = dynamic_cast<TLoginEvent*>(&e)) seen.push_back(l->Username() + "|" + (l->Auth() ? "auth" : "no"));
    if (auto* c = dynamic_cast<TTitlesClearEvent*>(&e)) seen.push_back(std::to_string(c->TitlesChannelID()));
  };
  // Fed as Windows-1251 bytes, the way the server sends them. TitlesText comes back in UTF-8.
  Feed(Utf8ToCp1251("Event: Titles\r\nPrivilege: titles\r\nTitlesChannelID: 3\r\nTitlesText: Гол! 1:0\r\n\r\n"));
  Feed("Event: Login\r\nUsername: ivan\r\nAuth: disabled\r\n\r\n");
  Feed("Event: TitlesClear\r\nTitlesChannelID: x\r\n\r\n");
  // Each event pushes its Privilege first, which is "" when it is missing. "Auth: disabled" reads
  // as false, and a channel ID that is not a number reads as 0.
  EXPECT_EQ(seen, (std::vector<std::string>{"titles", "3|Гол! 1:0", "", "ivan|no", "", "0"}));
}

TEST_F(TitlesBaseClientTest, TheBaseClientKnowsNoTitlesEvents) {
  ConnectNow();
  Feed("Event: Titles\r\nTitlesChannelID: 2\r\nTitlesText: hello\r\n\r\n");
  ASSERT_EQ(events.size(), 1u);
  // Titles text that TTitlesClient turns into TTitlesEvent stays a plain TServerEvent here, so the
  // titles classes belong to the derived client.
  EXPECT_EQ(events[0], std::type_index(typeid(TServerEvent)));
}

TEST_F(TitlesClientTest, OnlyAnExactHelloSendsTheLogin) {
  client.SetUserName("operator");
  client.SetPassword("pw");
  ConnectNow();
  // Subclasses of the hello never log in.
  Feed("Response: Error\r\nMessage: Server busy\r\nMD5: abc\r\n\r\n");
  Feed("Response: Error\r\nMessage: Access denied\r\nMD5: abc\r\n\r\n");
  EXPECT_EQ(TakeSent(), "");
  Feed("RESPONSE: Hello\r\nmd5: abc\r\n\r\n");
  const auto sent = Messages(TakeSent());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Value("Action"), "Login");
  EXPECT_EQ(sent[0].Value("Username"), "operator");
  // The secret is the MD5 of the hello's MD5 value followed by the password, "abc" + "pw". The key
  // "md5" is matched without regard to case.
  EXPECT_EQ(sent[0].Value("Secret"), Md5Hex("abcpw"));
  EXPECT_EQ(sent[0].Value("EventMask"), "on");
  // Sending the login does not authenticate the client; only an accepted response does.
  EXPECT_FALSE(client.Authenticated());
}

TEST_F(TitlesClientTest, TheLoginSecretFollowsTheAuthModeAndTheHello) {
  const struct {
    TAuthMode mode;
    const char* hello;
    std::string secret;
  } cases[] = {
      {TAuthMode::Digest, "Response: Hello\r\n\r\n", Md5Hex("pw")},
      {TAuthMode::DigestIfAsked, "Response: Hello\r\n\r\n", "pw"},
      {TAuthMode::DigestIfAsked, "Response: Hello\r\nMD5: 1234\r\n\r\n", Md5Hex("1234pw")},
      {TAuthMode::Digest, "Response: Hello\r\nMD5: 1234\r\n\r\n", Md5Hex("1234pw")},
      {TAuthMode::Plain, "Response: Hello\r\nMD5: 1234\r\n\r\n", "pw"},
  };
  client.SetPassword("pw");
  client.SetEventMask("titles");
  for (const auto& c : cases) {
    client.SetAuthMode(c.mode);
    // Each case starts a fresh connection, so every hello is answered with exactly one login.
    client.Disconnect();
    ConnectNow();
    Feed(c.hello);
    const auto sent = Messages(TakeSent());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Value("Secret"), c.secret) << static_cast<int>(c.mode) << " " << c.hello;
    EXPECT_EQ(sent[0].Value("EventMask"), "titles");
  }
}

TEST_F(TitlesClientTest, LoginIsReportedBeforeTheClientCountsAsAuthenticated) {
  ConnectNow();
  Feed(kHello);
  // The hello alone raises no login callback.
  EXPECT_EQ(log, (std::vector<std::string>{"connect"}));
  Feed(kAccepted);
  EXPECT_EQ(log, (std::vector<std::string>{"connect", "login"}));
  EXPECT_TRUE(client.Authenticated());
  // A failed login gives its response and nothing else.
  client.Disconnect();
  log.clear();
  ConnectNow();
  Feed(kHello);
  Feed("Response: Error\r\nMessage: Authentication failed\r\n\r\n");
  // A failed login raises neither OnLogin nor OnError; only its response is reported.
  EXPECT_EQ(log, (std::vector<std::string>{"connect"}));
  EXPECT_FALSE(client.Authenticated());
}

TEST_F(TitlesClientTest, LoggedInTheTimerPingsAndTenSilentSecondsStartOver) {
  LogIn();
  EXPECT_TRUE(state->timerRunning);
  EXPECT_EQ(state->timerInterval, 5000);
  // Timeline: login at 0, ping at 5000, pong at 8000. At 17999 the client has been silent for 9999
  // ms and stays connected. At 18000 it reaches the full 10000 ms, pings, logs off and reopens.
  Tick(5000);
  const auto pings = Messages(TakeSent());
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0].Value("Action"), "Ping");
  // The generated identifier: 17 digits of time, then 1 to 4 of the random
  // number.
  const std::string id = pings[0].Value("ActionID");
  EXPECT_GE(id.size(), 18u);
  EXPECT_LE(id.size(), 21u);
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
  EXPECT_EQ(id.substr(0, 8), "15032023");  // the manual clock's day

  // A pong is activity: the silence counts from it.
  Tick(3000);  // 8 s after the login
  Feed("Response: Pong\r\n\r\n");
  Tick(9999);
  EXPECT_EQ(state->opens.size(), 1u);
  EXPECT_TRUE(client.Connected());
  TakeSent();
  log.clear();
  Tick(1);  // 10 whole seconds without data
  EXPECT_EQ(log, (std::vector<std::string>{"disconnect"}));
  const auto sent = Messages(TakeSent());
  ASSERT_EQ(sent.size(), 2u);  // the ping of the tick, then the logoff of the disconnect
  EXPECT_EQ(sent[0].Value("Action"), "Ping");
  EXPECT_EQ(sent[1].Value("Action"), "Logoff");
  EXPECT_EQ(state->opens.size(), 2u);
  EXPECT_FALSE(client.Authenticated());
  // After a reconnect the timer is still running, so the next tick can check the new connect.
  EXPECT_TRUE(state->timerRunning);
}

TEST_F(TitlesClientTest, AConnectNotDoneByTheNextTickIsAbandoned) {
  client.Connect();
  // openAtOnce is false, so the open is pending and counts neither as connected nor as connecting.
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(client.Connecting());
  Tick(5000);
  // The tick closes the connect that never finished, reports it lost and opens again.
  EXPECT_EQ(state->opens.size(), 2u);
  EXPECT_GE(state->closes, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"disconnect"}));
  // A connect that finished at once counts as connecting until it is
  // confirmed; a failure then does not leave it stuck.
  state->openAtOnce = true;
  client.Disconnect();
  client.Connect();
  EXPECT_TRUE(client.Connecting());
  state->connectError = ECONNRESET;
  // A failed confirmation clears Connecting, and the next tick tries again.
  state->sink->TransportConnectDone();
  EXPECT_FALSE(client.Connecting());
  state->connectError = 0;
  const std::size_t opens = state->opens.size();
  Tick(5000);
  EXPECT_EQ(state->opens.size(), opens + 1);
}

TEST_F(TitlesClientTest, PeerCloseWhileLoggedInSendsNoPingAndTheNextTickReconnects) {
  LogIn();
  state->peerClosed = true;
  // Receive returns Closed, which raises disconnect without an error.
  state->sink->TransportReadable();
  EXPECT_EQ(log, (std::vector<std::string>{"disconnect"}));  // a close is no error
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(client.Authenticated());
  state->peerClosed = false;
  Tick(5000);
  // The client is not logged in, so this tick only reconnects.
  for (const auto& m : Messages(TakeSent())) EXPECT_NE(m.Value("Action"), "Ping");
  EXPECT_EQ(state->opens.size(), 2u);
}

TEST_F(TitlesClientTest, SocketErrorsRaiseTheErrorAndMostEndTheConnection) {
  // Creating or starting the connection fails: only the error.
  state->openError = ENETUNREACH;
  client.Connect();
  // No connection was made, so no disconnect is reported.
  EXPECT_EQ(log, (std::vector<std::string>{"error " + std::to_string(ENETUNREACH)}));
  state->openError = 0;

  // The connect fails later, receiving fails, sending fails: error, then the
  // connection is closed and reported lost.
  log.clear();
  client.Connect();
  state->connectError = ECONNREFUSED;
  state->sink->TransportConnectDone();
  EXPECT_EQ(log, (std::vector<std::string>{"error " + std::to_string(ECONNREFUSED), "disconnect"}));
  state->connectError = 0;

  log.clear();
  client.Connect();
  state->sink->TransportConnectDone();
  state->receiveError = ECONNRESET;
  state->sink->TransportReadable();
  EXPECT_EQ(log, (std::vector<std::string>{"connect", "error " + std::to_string(ECONNRESET), "disconnect"}));
  state->receiveError = 0;

  log.clear();
  ConnectNow();
  state->sendError = EPIPE;
  // The send error comes from the login reply that the hello sets off.
  Feed(kHello);
  EXPECT_EQ(log, (std::vector<std::string>{"connect", "error " + std::to_string(EPIPE), "disconnect"}));
  EXPECT_FALSE(client.Connected());
}

TEST_F(TitlesClientTest, SettersReconnectOnlyForNewValuesWhileConnected) {
  ConnectNow();
  // 0 and 70000 are not accepted, and Port stays 111. None of these calls reopens, so the test
  // expects each value to equal the current one.
  client.SetPort(111);  // default, unchanged
  client.SetPort(0);
  client.SetPort(70000);
  client.SetHost("127.0.0.1");
  client.SetUserName("root");
  client.SetPassword("");
  EXPECT_EQ(client.Port(), 111);
  EXPECT_EQ(state->opens.size(), 1u);

  client.SetPort(4005);
  ASSERT_EQ(state->opens.size(), 2u);
  EXPECT_EQ(state->opens.back(), (std::pair<std::string, int>{"127.0.0.1", 4005}));
  // Each reopen is confirmed before the next setter, so every change starts from a connected
  // client.
  state->sink->TransportConnectDone();
  client.SetHost("127.0.0.2");
  EXPECT_EQ(state->opens.back(), (std::pair<std::string, int>{"127.0.0.2", 4005}));
  state->sink->TransportConnectDone();
  client.SetUserName("other");
  EXPECT_EQ(state->opens.size(), 4u);
  state->sink->TransportConnectDone();
  client.SetPassword("secret");
  EXPECT_EQ(state->opens.size(), 5u);

  // Not connected: the value is kept for the next connection.
  client.Disconnect();
  client.SetPort(5000);
  client.SetHost("127.0.0.3");
  EXPECT_EQ(state->opens.size(), 5u);
  client.Connect();
  EXPECT_EQ(state->opens.back(), (std::pair<std::string, int>{"127.0.0.3", 5000}));
}

TEST_F(TitlesClientTest, DisconnectLogsOffFirstAndStopsTheTimer) {
  LogIn();
  // The logoff goes out before the close, while the socket is still open.
  client.Disconnect();
  const auto sent = Messages(TakeSent());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Value("Action"), "Logoff");
  EXPECT_FALSE(state->open);
  EXPECT_FALSE(state->timerRunning);
  EXPECT_EQ(log, (std::vector<std::string>{"disconnect"}));
  // Not logged in: no logoff.
  ConnectNow();
  client.Disconnect();
  // Connected but not logged in, so nothing is sent.
  EXPECT_EQ(TakeSent(), "");
}

TEST_F(TitlesClientTest, WhatTheSocketDoesNotTakeWaitsForItToBeWritable) {
  ConnectNow();
  state->sendBudget = 10;
  Feed(kHello);
  // Only 10 bytes of the login are taken, and the client then asks to be told when the socket is
  // writable.
  EXPECT_EQ(state->sent.size(), 10u);
  EXPECT_TRUE(state->writeWanted);
  state->sendBudget = static_cast<std::size_t>(-1);
  state->sink->TransportWritable();
  EXPECT_FALSE(state->writeWanted);
  // The two parts join into one whole Login message, so no bytes were lost or sent twice.
  ASSERT_EQ(Messages(state->sent).size(), 1u);
  EXPECT_EQ(Messages(state->sent)[0].Value("Action"), "Login");
}

TEST_F(TitlesClientTest, AMessageThatNeverEndsIsDroppedBeyondTheBound) {
  ConnectNow();
  // Each part is kMaxReceiveBuffer / 2 + 1 bytes. The first fits in the buffer; adding the second
  // goes past the bound, and the buffer is emptied.
  const std::string half(TTitlesBaseClient::kMaxReceiveBuffer / 2 + 1, 'x');
  Feed("Response: Pong\r\nActionID: " + half);
  EXPECT_GT(client.ReceiveBufferSize(), 0u);
  Feed(half);
  EXPECT_EQ(client.ReceiveBufferSize(), 0u);
  // The tail of the dropped message ends as a message of its own, which is
  // no response; what follows is read normally.
  Feed("xxxx\r\n\r\nResponse: Pong\r\nActionID: after\r\n\r\n");
  EXPECT_EQ(actionIDs, (std::vector<std::string>{"after"}));
}

TEST_F(TitlesClientTest, ACallbackThatEndsTheConnectionStopsTheRestOfTheRead) {
  ConnectNow();
  onEvent = [&](TServerEvent&) { client.Disconnect(); };
  Feed("Event: Shutdown\r\n\r\nEvent: Titles\r\nTitlesChannelID: 1\r\nTitlesText: late\r\n\r\n");
  // Disconnect inside the first event's callback stops the second message of the same read from
  // being handled.
  EXPECT_EQ(events.size(), 1u);
  EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace norvista
