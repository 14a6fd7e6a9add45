/*
 * Runs the client half of the titles protocol over a transport that calls back into it when a
 * connect finishes, when the socket is readable or writable, and on each timer tick. Outgoing
 * messages are converted to Windows-1251 and queued in m_send, which Flush drains as far as the
 * socket takes. Incoming bytes gather in m_receive until ExtractMessages cuts them at empty lines
 * and turns each into an event or response object for the callbacks. Connect, Disconnect and Drop
 * each bump m_generation, so code that raised a callback can tell whether the connection changed
 * under it.
 */
#include "recorder/titles/TitlesBaseClient.h"

#include <typeinfo>
#include <utility>

#include "common/Codepage.h"
#include "common/TextUtils.h"

namespace norvista {

namespace {

constexpr std::string_view kTerminator = "\r\n\r\n";

// Case-insensitive prefix test; a text shorter than the prefix, such as "Resp" against "Response",
// is a plain no.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace

TTitlesBaseClient::TTitlesBaseClient(std::unique_ptr<TTitlesTransport> transport, const TClock& clock)
    : m_transport(std::move(transport)), m_clock(clock), m_random(std::random_device{}()) {
  // The transport reports socket and timer events to this object; the destructor unhooks it again.
  m_transport->SetSink(this);
}

TTitlesBaseClient::~TTitlesBaseClient() {
  Disconnect();
  // Comes after the disconnect, so the transport holds no pointer to the object being destroyed.
  m_transport->SetSink(nullptr);
}

void TTitlesBaseClient::Connect() {
  // The timer is restarted even when already connected, so a Connect after Disconnect brings the
  // reconnecting ticks back.
  m_transport->StartTimer(kTimerIntervalMs);
  if (m_connected || m_connecting) return;
  // A connect still under way (the tick abandons it) is given up here.
  m_transport->Close();
  // A new generation and empty buffers mean nothing half-received or unsent from an earlier
  // connection reaches the new one; bytes queued before Connect are discarded here.
  ++m_generation;
  m_receive.clear();
  m_send.clear();
  m_transport->SetWriteWanted(false);
  bool atOnce = false;
  // On an open error no socket is kept and the flags stay cleared, so the next tick tries again.
  if (const int error = m_transport->Open(m_host, m_port, atOnce); error != 0) {
    DoError(error);
    return;
  }
  if (atOnce) m_connecting = true;
}

void TTitlesBaseClient::Disconnect() {
  // Send flushes at once and Close follows, so the logoff goes out only as far as the socket takes
  // it right now.
  if (m_authenticated) SendLogoff({});
  m_transport->StopTimer();
  m_transport->Close();
  ++m_generation;
  m_connected = false;
  m_connecting = false;
  m_authenticated = false;
  DoDisconnect();
}

void TTitlesBaseClient::Reconnect() {
  Disconnect();
  Connect();
}

void TTitlesBaseClient::SetHost(std::string_view host) {
  // Equal values return early, so setting the same host again does not reconnect.
  if (host == m_host) return;
  m_host = host;
  if (m_connected) Reconnect();
}

void TTitlesBaseClient::SetPort(int port) {
  if (port < 1 || port > 65535 || port == m_port) return;
  m_port = port;
  if (m_connected) Reconnect();
}

void TTitlesBaseClient::SetUserName(std::string_view userName) {
  if (userName == m_userName) return;
  m_userName = userName;
  if (m_connected) Reconnect();
}

void TTitlesBaseClient::SetPassword(std::string_view password) {
  if (password == m_password) return;
  m_password = password;
  if (m_connected) Reconnect();
}

std::string TTitlesBaseClient::NewActionID() {
  // Both ends are included, so the number has one to four digits.
  std::uniform_int_distribution<int> random(0, 1023);
  return ActionID(m_clock.Now(), random(m_random));
}

void TTitlesBaseClient::SendLogin(std::string_view userName, std::string_view password, std::string_view actionID,
                                  std::string_view challenge, std::string_view eventMask) {
  const std::string id = actionID.empty() ? NewActionID() : std::string(actionID);
  // The secret depends on the mode: with DigestIfAsked and an empty challenge the password goes as
  // it is.
  Send(LoginMessage(userName, LoginSecret(m_authMode, challenge, password), id, eventMask));
}

void TTitlesBaseClient::SendLogoff(std::string_view actionID) {
  Send(LogoffMessage(actionID.empty() ? NewActionID() : std::string(actionID)));
}

void TTitlesBaseClient::SendPing(std::string_view actionID) {
  Send(PingMessage(actionID.empty() ? NewActionID() : std::string(actionID)));
}

void TTitlesBaseClient::Send(std::string_view text) {
  // Converted on each call, so m_send only ever holds Windows-1251 bytes and a partial send
  // resumes by byte count.
  m_send += Utf8ToCp1251(text);
  Flush();
}

void TTitlesBaseClient::Flush() {
  // Before the connection is up the bytes wait; it flushes them once it is.
  if (!m_connected) return;
  while (!m_send.empty()) {
    // The count may be less than offered; the rest stays at the front of m_send for the next
    // round.
    const TIoResult sent = m_transport->Send(m_send);
    if (sent.status == TIoStatus::Failed) {
      Drop(sent.error);
      return;
    }
    // WouldBlock, or a zero-byte Done, ends this round; the write-wanted flag below makes the
    // transport call TransportWritable once the socket can take more.
    if (sent.status != TIoStatus::Done || sent.bytes == 0) break;
    m_send.erase(0, sent.bytes);
  }
  m_transport->SetWriteWanted(!m_send.empty());
}

void TTitlesBaseClient::Drop(int errorCode) {
  if (errorCode != 0) DoError(errorCode);
  // The buffers are not cleared here; the next Connect empties them.
  m_transport->Close();
  ++m_generation;
  m_connected = false;
  // Also the at-once case: a connecting flag left behind would keep the
  // timer from ever starting over.
  m_connecting = false;
  m_authenticated = false;
  DoDisconnect();
}

void TTitlesBaseClient::TransportConnectDone() {
  if (const int error = m_transport->ConnectError(); error != 0) {
    Drop(error);
    return;
  }
  m_lastActivityMs = m_clock.TickMs();
  m_connecting = false;
  m_connected = true;
  // DoConnect may disconnect or reconnect; comparing generations keeps Flush from pushing queued
  // bytes onto a connection the callback has already replaced.
  const std::uint64_t generation = m_generation;
  DoConnect();
  if (generation == m_generation) Flush();
}

void TTitlesBaseClient::TransportReadable() {
  // Any readiness, even one that yields no data, counts as activity for the silence check in
  // TransportTimer.
  m_lastActivityMs = m_clock.TickMs();
  const TIoResult got = m_transport->Receive(m_receive);
  switch (got.status) {
    case TIoStatus::Failed:
      Drop(got.error);
      return;
    case TIoStatus::Closed:
      // The peer ended the stream: dropped with code 0, so OnError is not raised.
      Drop(0);
      return;
    case TIoStatus::WouldBlock:
      return;
    case TIoStatus::Done:
      ExtractMessages();
      return;
  }
}

void TTitlesBaseClient::TransportWritable() { Flush(); }

void TTitlesBaseClient::TransportTimer() {
  // The ping goes first; its answer, read in TransportReadable, refreshes m_lastActivityMs, so a
  // server that answers pings does not reach the silence limit.
  if (m_authenticated) SendPing({});
  // Seconds are whole and rounded down: 9999 ms of silence counts as 9 and keeps the connection,
  // 10000 ms counts as 10 and starts over. A client that is not connected falls through as well.
  if (m_connected && (m_clock.TickMs() - m_lastActivityMs) / 1000 < kSilenceSeconds) return;
  // m_connecting is set only for a connect that finished at once and is cleared in
  // TransportConnectDone or Drop; a connect still pending leaves it false, so the tick restarts
  // it.
  if (!m_connecting) Reconnect();
}

void TTitlesBaseClient::ExtractMessages() {
  const std::uint64_t generation = m_generation;
  std::size_t consumed = 0;
  for (;;) {
    // Example: "Response: Pong\r\n\r\nEvent: X" yields "Response: Pong", sets consumed to 18 and
    // leaves "Event: X" for a later read.
    const std::size_t end = m_receive.find(kTerminator, consumed);
    if (end == std::string::npos) break;
    // Each message is decoded on its own; Windows-1251 is one byte per character, so cutting at
    // the ASCII terminator never splits a character.
    const std::string text = Cp1251ToUtf8(std::string_view(m_receive).substr(consumed, end - consumed));
    consumed = end + kTerminator.size();
    // Extra empty lines between messages give empty texts, which are skipped.
    if (text.empty()) continue;
    if (StartsWithNoCase(text, "Event"))
      HandleEvent(text);
    else if (StartsWithNoCase(text, "Response"))
      HandleResponse(text);
    // A callback that closed or restarted the connection owns the buffer now.
    if (generation != m_generation) return;
  }
  // The buffer is erased once after the loop, so the search offsets stay valid while it runs.
  m_receive.erase(0, consumed);
  // A peer that never ends its message must not grow the buffer for ever.
  if (m_receive.size() > kMaxReceiveBuffer) m_receive.clear();
}

void TTitlesBaseClient::HandleEvent(const std::string& text) {
  TAttributes attributes;
  attributes.SetText(text);
  // A message that starts with "Event" but has no Event key is dropped.
  if (!attributes.Has("Event")) return;
  const std::string name = LowerCase(attributes.Value("Event"));
  std::unique_ptr<TServerEvent> event;
  // The four built-in names are checked before CreateEvent, so a subclass cannot replace their
  // classes.
  if (name == "shutdown") {
    event = std::make_unique<TShutdownEvent>();
  } else if (name == "login") {
    event = std::make_unique<TLoginEvent>();
  } else if (name == "logoff") {
    event = std::make_unique<TLogOffEvent>();
  } else if (name == "message") {
    event = std::make_unique<TMessageEvent>();
  } else {
    event = CreateEvent(name);
    if (!event) event = std::make_unique<TServerEvent>();
  }
  // The event lives on this stack frame only, so callbacks must copy whatever they keep.
  event->Parse(text, m_clock.Now());
  DoEvent(*event);
}

// Both strings arrive lower-cased and are compared exactly; a "success" or "error" with an unknown
// message falls to CreateResponse like any other response.
std::unique_ptr<TServerResponse> TTitlesBaseClient::MakeResponse(const std::string& r, const std::string& m) {
  if (r == "pong") return std::make_unique<TPongResponse>();
  if (r == "hello") return std::make_unique<THelloResponse>();
  if (r == "goodbye") return std::make_unique<TLogOffResponse>();
  if (r == "success") {
    if (m == "authentication accepted") {
      // The login is reported as soon as it is recognised.
      DoLogin();
      return std::make_unique<TAuthAcceptResponse>();
    }
    if (m == "server commands list") return std::make_unique<TListCommandsResponse>();
    if (m == "server time") return std::make_unique<TGetTimeResponse>();
    if (m == "the message is sent") return std::make_unique<TSendMessageResponse>();
    if (m == "eventmask changed") return std::make_unique<TEventMaskResponse>();
  } else if (r == "error") {
    if (m == "access denied") return std::make_unique<TAccessDeniedResponse>();
    if (m == "server busy") return std::make_unique<TServerBusyResponse>();
    if (m == "missing action in request") return std::make_unique<TMissingActionResponse>();
    if (m == "invalid/unknown command") return std::make_unique<TInvalidCommandResponse>();
    if (m == "authentication failed") return std::make_unique<TAuthFailedResponse>();
    if (m == "authentication required") return std::make_unique<TAuthRequiredResponse>();
    if (m == "user not found") return std::make_unique<TUserNotFoundResponse>();
    if (m == "not allowed") return std::make_unique<TNotAllowedResponse>();
  }
  std::unique_ptr<TServerResponse> response = CreateResponse(r, m);
  if (!response) response = std::make_unique<TServerResponse>();
  return response;
}

void TTitlesBaseClient::HandleResponse(const std::string& text) {
  TAttributes attributes;
  attributes.SetText(text);
  if (!attributes.Has("Response")) return;
  std::unique_ptr<TServerResponse> response =
      MakeResponse(LowerCase(attributes.Value("Response")), LowerCase(attributes.Value("Message")));
  // The lower-cased values only choose the class; Parse reads the original text.
  response->Parse(text, m_clock.Now());
  DoResponse(*response);
}

std::unique_ptr<TServerEvent> TTitlesBaseClient::CreateEvent(std::string_view) { return nullptr; }

std::unique_ptr<TServerResponse> TTitlesBaseClient::CreateResponse(std::string_view, std::string_view) {
  return nullptr;
}

void TTitlesBaseClient::DoResponse(TServerResponse& response) {
  const std::type_info& kind = typeid(response);
  // An exact type match: TServerBusyResponse and TAccessDeniedResponse derive from THelloResponse
  // and must not send a login.
  if (kind == typeid(THelloResponse)) {
    // The hello's MD5 value is the challenge; a later change of user name or password reconnects,
    // so a new hello brings the new values.
    SendLogin(m_userName, m_password, {}, static_cast<THelloResponse&>(response).MD5(), m_eventMask);
  } else if (kind == typeid(TAuthAcceptResponse)) {
    // (OnLogin, raised before, may have ended the connection already.)
    m_authenticated = m_connected;
  }
  if (OnResponse) OnResponse(*this, response);
}

void TTitlesBaseClient::DoEvent(TServerEvent& event) {
  if (OnEvent) OnEvent(*this, event);
}

void TTitlesBaseClient::DoConnect() {
  if (OnConnect) OnConnect(*this);
}

void TTitlesBaseClient::DoLogin() {
  if (OnLogin) OnLogin(*this);
}

void TTitlesBaseClient::DoDisconnect() {
  if (OnDisconnect) OnDisconnect(*this);
}

void TTitlesBaseClient::DoError(int errorCode) {
  if (OnError) OnError(*this, errorCode);
}

}  // namespace norvista
