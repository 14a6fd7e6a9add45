// The client side of the titles-server protocol: one TCP connection kept
// alive by a 5-second timer, the login answered from the server's hello, a
// ping every tick once logged in, and the server's messages parsed into
// responses and events that are handed to the owner through callbacks.
//
// Messages are lines "key: value" ended by CR LF and closed by an empty line;
// on the wire they are Windows-1251, here UTF-8. A message beginning with
// "Event" becomes a TServerEvent (or a subclass), one beginning with
// "Response" a TServerResponse (or a subclass); anything else is dropped. A
// hello of exactly THelloResponse (no subclass) sends the login; exactly
// TAuthAcceptResponse marks the client authenticated.
//
// Timer tick: ping when authenticated; then, unless connected with data seen
// in the last 10 whole seconds, start over (Reconnect) — so a dead or silent
// server, a connect that hangs and a dropped connection all lead to a new
// attempt within 5 seconds, for as long as the client runs.
//
// Qt-free: sockets and the timer come through a TTitlesTransport (the Qt one
// in recorder/titles/qt), times from the clock. Everything runs on one thread
// (the user-interface thread); callbacks run there and must not block or
// destroy the client. Owns its transport; borrows the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "recorder/titles/ServerEvents.h"
#include "recorder/titles/ServerResponses.h"
#include "recorder/titles/TitlesMessages.h"
#include "recorder/titles/TitlesTransport.h"

namespace norvista {

class TTitlesBaseClient : public TTitlesTransportSink {
 public:
  static constexpr int kTimerIntervalMs = 5000;
  // Whole seconds without data after which a tick starts over.
  static constexpr std::int64_t kSilenceSeconds = 10;
  // Bytes kept while waiting for the empty line that ends a message; beyond
  // this the partial message is dropped.
  static constexpr std::size_t kMaxReceiveBuffer = 1024 * 1024;

  using TClientEvent = std::function<void(TTitlesBaseClient& sender)>;
  using TClientServerEvent = std::function<void(TTitlesBaseClient& sender, TServerEvent& event)>;
  using TClientResponseEvent = std::function<void(TTitlesBaseClient& sender, TServerResponse& response)>;
  using TClientErrorEvent = std::function<void(TTitlesBaseClient& sender, int errorCode)>;

  TTitlesBaseClient(std::unique_ptr<TTitlesTransport> transport, const TClock& clock);
  // Disconnects (a logoff first when logged in; OnDisconnect is raised).
  ~TTitlesBaseClient() override;
  TTitlesBaseClient(const TTitlesBaseClient&) = delete;
  TTitlesBaseClient& operator=(const TTitlesBaseClient&) = delete;

  // Events and responses live only during their callback.
  TClientEvent OnConnect;
  TClientEvent OnDisconnect;
  TClientEvent OnLogin;
  TClientServerEvent OnEvent;
  TClientResponseEvent OnResponse;
  TClientErrorEvent OnError;

  // Starts the timer and, unless connected or connecting, a connection.
  void Connect();
  // Logoff when logged in, timer stopped, connection closed, OnDisconnect.
  void Disconnect();
  void Reconnect();

  const std::string& Host() const { return m_host; }
  // A new value reconnects a connected client.
  void SetHost(std::string_view host);
  int Port() const { return m_port; }
  // Values outside 1..65535 are ignored; a new value reconnects.
  void SetPort(int port);
  const std::string& UserName() const { return m_userName; }
  void SetUserName(std::string_view userName);
  const std::string& Password() const { return m_password; }
  void SetPassword(std::string_view password);
  // Read at the next login.
  const std::string& EventMask() const { return m_eventMask; }
  void SetEventMask(std::string_view mask) { m_eventMask = mask; }
  TAuthMode AuthMode() const { return m_authMode; }
  void SetAuthMode(TAuthMode mode) { m_authMode = mode; }

  bool Connected() const { return m_connected; }
  bool Connecting() const { return m_connecting; }
  bool Authenticated() const { return m_authenticated; }
  std::size_t ReceiveBufferSize() const { return m_receive.size(); }
  std::size_t SendBufferSize() const { return m_send.size(); }

  // Queue the message (an empty action identifier means a generated one).
  void SendLogin(std::string_view userName, std::string_view password, std::string_view actionID,
                 std::string_view challenge, std::string_view eventMask);
  void SendLogoff(std::string_view actionID);
  void SendPing(std::string_view actionID);
  // Appends the text (UTF-8, sent as Windows-1251) to the send buffer and
  // sends what the connection takes now.
  void Send(std::string_view text);

  // A fresh action identifier: the time now and a random number 0..1023.
  std::string NewActionID();

 protected:
  // Objects for event and response kinds the base does not know; null lets
  // the base make a plain TServerEvent / TServerResponse. Names come
  // lower-cased.
  virtual std::unique_ptr<TServerEvent> CreateEvent(std::string_view name);
  virtual std::unique_ptr<TServerResponse> CreateResponse(std::string_view response, std::string_view message);

  // The handlers; each raises the callback of the same meaning. The response
  // handler first sends the login on a hello and marks the login accepted.
  virtual void DoResponse(TServerResponse& response);
  virtual void DoEvent(TServerEvent& event);
  virtual void DoConnect();
  virtual void DoLogin();
  virtual void DoDisconnect();
  virtual void DoError(int errorCode);

 private:
  void TransportConnectDone() override;
  void TransportReadable() override;
  void TransportWritable() override;
  void TransportTimer() override;

  void Flush();
  // The connection broke: the error (when a code is given), the socket
  // closed, the state cleared, OnDisconnect.
  void Drop(int errorCode);
  void ExtractMessages();
  void HandleEvent(const std::string& text);
  void HandleResponse(const std::string& text);
  std::unique_ptr<TServerResponse> MakeResponse(const std::string& r, const std::string& m);

  std::unique_ptr<TTitlesTransport> m_transport;
  const TClock& m_clock;
  std::minstd_rand m_random;

  std::string m_host = "127.0.0.1";
  int m_port = 111;
  std::string m_userName = "root";
  std::string m_password;
  std::string m_eventMask = "on";
  TAuthMode m_authMode = TAuthMode::DigestIfAsked;

  bool m_connected = false;
  bool m_connecting = false;
  bool m_authenticated = false;
  std::int64_t m_lastActivityMs = 0;
  std::string m_receive;  // Windows-1251 bytes
  std::string m_send;     // Windows-1251 bytes
  // Moves on every connection start and end, so message handling notices a
  // callback that closed or restarted the connection under it.
  std::uint64_t m_generation = 0;
};

}  // namespace norvista
