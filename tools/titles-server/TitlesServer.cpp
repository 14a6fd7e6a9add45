/*
 * Runs a loopback test server for a protocol of header blocks, each ended by an empty line. Start
 * launches one worker thread that polls the listening socket, an eventfd and every client; it
 * reads request blocks, answers login, ping and logoff, and writes queued output. While that
 * thread runs, only it touches the client map: SendTitles, SendClear, SendRaw and CloseClients
 * wrap their work in closures that Post queues under m_mutex, and RunCommands runs them on the
 * worker thread. The same mutex guards the received log and backs the condition variable that
 * Changed signals, so WaitUntil can recheck a predicate over the atomic counters.
 */
#include "tools/titles-server/TitlesServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "common/Codepage.h"
#include "common/Md5.h"
#include "common/TextUtils.h"
#include "recorder/titles/Attributes.h"
#include "tools/net/LoopbackListen.h"

namespace norvista {

namespace {

// Every block in both directions ends with an empty line, so a block is complete once this CRLF
// pair appears; ReadFrom splits its input on it.
constexpr std::string_view kTerminator = "\r\n\r\n";
// Bounds each poll so the loop rechecks m_stopping at least this often, even without a wake write.
constexpr int kPollMs = 200;

// Each random_device draw gives one hex digit from its low four bits, so the 32 digits carry 128
// random bits.
std::string NewChallenge() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) out += kHex[device() & 15];
  return out;
}

// Compares without leaving the position of the first difference in the time
// it takes.
bool SameSecret(std::string_view a, std::string_view b) {
  // A length mismatch sets a bit up front because the loop pads the shorter side with zeros; "ab"
  // against "ab\0" would otherwise compare equal.
  unsigned difference = a.size() == b.size() ? 0 : 1;
  // The loop runs over the longer input, so its duration depends on the lengths only and not on
  // where the inputs first differ.
  const std::string_view& longer = a.size() >= b.size() ? a : b;
  for (std::size_t i = 0; i < longer.size(); ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    // Differences are OR-ed instead of returned early, so every byte is visited.
    difference |= static_cast<unsigned>(x ^ y);
  }
  return difference == 0;
}

// Turns each CR and LF into a blank, so text placed in a header value cannot end the line or the
// block; "a\r\nb" becomes "a  b".
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// Response is always present, ActionID and Message only when non-empty; Reply("Pong", "7", {})
// gives "Response: Pong\r\nActionID: 7\r\n\r\n".
std::string Reply(std::string_view response, std::string_view actionID, std::string_view message) {
  std::string out = "Response: " + std::string(response) + "\r\n";
  if (!actionID.empty()) out += "ActionID: " + std::string(actionID) + "\r\n";
  if (!message.empty()) out += "Message: " + std::string(message) + "\r\n";
  return out + "\r\n";
}

}  // namespace

TTitlesServer::TTitlesServer(TTitlesServerConfig config) : m_config(std::move(config)) {}

// Stop runs first because the worker thread's Loop uses this object.
TTitlesServer::~TTitlesServer() { Stop(); }

// The eventfd is made before binding, so a failure there leaves nothing listening; the members are
// stored only after both succeed, and the thread starts last because Loop reads them without a
// lock.
TStatus TTitlesServer::Start() {
  // A joinable thread means an earlier Start succeeded and Stop has not run since.
  if (m_thread.joinable()) return TStatus::Error(TErrorKind::Argument, "the titles server runs already");
  TUniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) return TStatus::Error(TErrorKind::System, std::string("eventfd: ") + std::strerror(errno));
  TUniqueFd fd;
  std::uint16_t port = 0;
  // The backlog is 16; the port actually bound comes back in port, and it differs from
  // m_config.port when that is 0.
  if (TStatus listening = ListenOnLoopback(m_config.port, 16, fd, port); !listening) return listening;
  m_port = port;
  m_listenFd = std::move(fd);
  m_wake = std::move(wake);
  // Cleared so that a server stopped earlier can be started again.
  m_stopping = false;
  m_thread = std::thread([this] { Loop(); });
  return TStatus::Ok();
}

void TTitlesServer::Stop() {
  if (!m_thread.joinable()) return;
  // The flag is set before the wake write, so the woken loop sees it at its next while check.
  m_stopping = true;
  const std::uint64_t one = 1;
  // Makes poll return at once instead of waiting out kPollMs; if the write fails, the stop is only
  // delayed by up to kPollMs.
  [[maybe_unused]] const ssize_t n = ::write(m_wake.Get(), &one, sizeof one);
  m_thread.join();
  // The clients are dropped only after the join, because until then the worker thread owns the
  // map.
  m_clients.clear();
  m_listenFd.Reset();
  m_wake.Reset();
  // Wakes WaitUntil callers so they recheck their predicate after the stop.
  Changed();
}

// Commands run in posting order on the worker thread, at its next RunCommands.
void TTitlesServer::Post(std::function<void()> command) {
  {
    std::lock_guard lock(m_mutex);
    m_commands.push_back(std::move(command));
  }
  // Before Start or after Stop there is no eventfd; the command then stays queued in m_commands.
  if (m_wake.Valid()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake.Get(), &one, sizeof one);
  }
}

void TTitlesServer::SendTitles(int channel, std::string_view text) {
  // The text is flattened and converted from UTF-8 to Windows-1251 on the caller's thread; the
  // closure captures only the finished block and the channel for its log line.
  std::string message = "Event: Titles\r\nPrivilege: titles\r\nTitlesChannelID: " + std::to_string(channel) +
                        "\r\nTitlesText: " + Utf8ToCp1251(OneLine(text)) + "\r\n\r\n";
  Post([this, message = std::move(message), channel] {
    // With true, Broadcast reaches logged-in clients only, and its count goes into the log line.
    Log("titles for channel " + std::to_string(channel) + " to " + std::to_string(Broadcast(message, true)) +
        " clients");
  });
}

void TTitlesServer::SendClear(int channel) {
  std::string message =
      "Event: TitlesClear\r\nPrivilege: titles\r\nTitlesChannelID: " + std::to_string(channel) + "\r\n\r\n";
  Post([this, message = std::move(message), channel] {
    Log("clear for channel " + std::to_string(channel) + " to " + std::to_string(Broadcast(message, true)) +
        " clients");
  });
}

void TTitlesServer::SendRaw(std::string_view bytes) {
  // The bytes go unchanged to every connected client, logged in or not, and no log line is
  // written.
  Post([this, message = std::string(bytes)] { Broadcast(message, false); });
}

void TTitlesServer::CloseClients() {
  // Runs on the worker thread; each client is dropped together with any output still queued for
  // it.
  Post([this] {
    for (auto& [id, client] : m_clients) Log("client " + std::to_string(id) + " closed by the server");
    m_clients.clear();
  });
}

std::vector<std::string> TTitlesServer::Received() const {
  // Returns a copy under the lock, so the caller can read it while the worker thread keeps
  // appending.
  std::lock_guard lock(m_mutex);
  return m_received;
}

bool TTitlesServer::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // done is evaluated with m_mutex held, so it must not call Received or anything else that locks
  // m_mutex; it is rechecked after each Changed and on spurious wakeups.
  return m_changed.wait_for(lock, timeout, [&] { return done(); });
}

void TTitlesServer::Changed() {
  { std::lock_guard lock(m_mutex); }
  m_changed.notify_all();
}

void TTitlesServer::Log(const std::string& line) const {
  // With no onLog set, lines are dropped.
  if (m_config.onLog) m_config.onLog(line);
}

void TTitlesServer::Loop() {
  std::vector<pollfd> fds;
  std::vector<int> ids;
  while (!m_stopping) {
    // Removes clients whose descriptor was reset outside the per-slot handling below, for example
    // by a send failing inside a broadcast command, since they cannot be polled.
    std::erase_if(m_clients, [this](const auto& entry) {
      if (entry.second.fd.Valid()) return false;
      Log("client " + std::to_string(entry.first) + " closed");
      return true;
    });
    fds.clear();
    ids.clear();
    // Slot 0 is the listener and slot 1 the eventfd; client slots follow in ids order, so client
    // slot i is fds[i + 2].
    fds.push_back({m_listenFd.Get(), POLLIN, 0});
    fds.push_back({m_wake.Get(), POLLIN, 0});
    for (auto& [id, client] : m_clients) {
      // POLLOUT is asked for only while output is pending; otherwise an idle writable socket would
      // wake poll on every pass.
      fds.push_back({client.fd.Get(), static_cast<short>(POLLIN | (client.output.empty() ? 0 : POLLOUT)), 0});
      ids.push_back(id);
    }
    // On EINTR the revents stay zero and the pass falls through harmlessly; any other poll error
    // ends the loop.
    if (::poll(fds.data(), fds.size(), kPollMs) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      // Reading resets the eventfd counter, so the next poll does not return at once.
      [[maybe_unused]] const ssize_t n = ::read(m_wake.Get(), &count, sizeof count);
    }
    RunCommands();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The id is looked up again because a command just run may have removed that client; its
      // slot is then skipped.
      auto it = m_clients.find(ids[i]);
      if (it == m_clients.end()) continue;
      TClient& client = it->second;
      const short events = fds[i + 2].revents;
      // POLLHUP and POLLERR go to ReadFrom too, where recv sees the end or the error and resets
      // the descriptor.
      if (events & (POLLIN | POLLHUP | POLLERR)) ReadFrom(client);
      if (client.fd.Valid() && (events & POLLOUT)) WriteTo(client);
      if (!client.fd.Valid()) {
        Log("client " + std::to_string(client.id) + " closed");
        m_clients.erase(it);
      }
    }
    // Accepting last keeps the new client out of this pass, whose slots were built before it
    // existed.
    if (fds[0].revents & POLLIN) Accept();
  }
}

void TTitlesServer::RunCommands() {
  std::vector<std::function<void()>> commands;
  {
    std::lock_guard lock(m_mutex);
    // Swapping the queue out and running it outside the lock lets commands call Log and Changed,
    // and lets other threads keep posting meanwhile.
    commands.swap(m_commands);
  }
  for (auto& command : commands) command();
}

void TTitlesServer::Accept() {
  TUniqueFd fd(::accept4(m_listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd.Valid()) return;
  // Counts every accepted connection, including those refused just below.
  ++m_accepted;
  // With the default of 32, a 33rd concurrent connection gets no hello and is dropped when fd goes
  // out of scope.
  if (static_cast<int>(m_clients.size()) >= m_config.maxClients) {
    Log("connection refused: too many clients");
    Changed();
    return;
  }
  TClient client;
  client.id = m_nextId++;
  client.fd = std::move(fd);
  // Only Md5 mode issues a challenge, and the hello has an MD5 line only when there is one.
  if (m_config.auth == TTitlesServerAuth::Md5) client.challenge = NewChallenge();
  std::string hello = "Response: Hello\r\nVersion: " + m_config.version + "\r\n";
  if (!client.challenge.empty()) hello += "MD5: " + client.challenge + "\r\n";
  hello += "\r\n";
  Log("client " + std::to_string(client.id) + " connected");
  // Inserted before Queue so the hello goes into the stored client, whose address stays fixed
  // inside the std::map.
  auto [it, inserted] = m_clients.emplace(client.id, std::move(client));
  Queue(it->second, std::move(hello));
  Changed();
}

void TTitlesServer::ReadFrom(TClient& client) {
  char chunk[16 * 1024];
  for (;;) {
    // Reads until EAGAIN, so one POLLIN drains everything available; 0 from recv (the peer closed)
    // or any other error resets the descriptor.
    const ssize_t got = ::recv(client.fd.Get(), chunk, sizeof chunk, 0);
    if (got > 0) {
      client.input.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    client.fd.Reset();  // closed by the peer, or broken
    break;
  }
  std::size_t end;
  // Messages that came before a close are still handled (a logoff, mostly).
  while ((end = client.input.find(kTerminator)) != std::string::npos) {
    // The logged copy keeps its terminator, as Received promises; the resize below then hands
    // Handle the block without it.
    std::string message = client.input.substr(0, end + kTerminator.size());
    client.input.erase(0, end + kTerminator.size());
    {
      std::lock_guard lock(m_mutex);
      // A long session by hand must not grow the log for ever.
      if (m_received.size() >= kMaxReceivedLog) m_received.erase(m_received.begin());
      m_received.push_back(message);
    }
    message.resize(end);
    Handle(client, message);
  }
  // Checked after splitting, so only an unfinished tail longer than kMaxInput (64 KiB) disconnects
  // the client.
  if (client.input.size() > kMaxInput) {
    Log("client " + std::to_string(client.id) + " sent too much without an empty line");
    client.fd.Reset();
  }
  // Runs even when no block was complete, so waiters recheck after every read.
  Changed();
}

void TTitlesServer::Handle(TClient& client, const std::string& message) {
  TAttributes attributes;
  // The block is decoded from Windows-1251 before parsing; Action is matched case-insensitively,
  // and ActionID is echoed in every reply.
  attributes.SetText(Cp1251ToUtf8(message));
  const std::string action = LowerCase(attributes.Value("Action"));
  const std::string id = attributes.Value("ActionID");
  const std::string who = "client " + std::to_string(client.id);
  if (action.empty()) {
    Queue(client, Reply("Error", id, "Missing action in request"));
  } else if (action == "login") {
    const std::string user = attributes.Value("Username");
    // Both the user and the secret must match; a failed login also clears an earlier success, so
    // the client stops getting broadcasts.
    if (user == m_config.user && SecretMatches(client, attributes.Value("Secret"))) {
      client.loggedIn = true;
      ++m_loginsAccepted;
      Log(who + " login accepted for " + user);
      Queue(client, Reply("Success", id, "Authentication accepted"));
    } else {
      client.loggedIn = false;
      ++m_loginsRefused;
      Log(who + " login refused for " + user);
      Queue(client, Reply("Error", id, "Authentication failed"));
    }
  } else if (action == "ping") {
    if (client.loggedIn) {
      ++m_pings;
      Queue(client, Reply("Pong", id, {}));
    } else {
      Queue(client, Reply("Error", id, "Authentication required"));
    }
  } else if (action == "logoff") {
    // Accepted whether logged in or not; closeWhenSent makes WriteTo shut the connection once the
    // Goodbye has fully gone out.
    ++m_logoffs;
    client.loggedIn = false;
    client.closeWhenSent = true;
    Log(who + " logged off");
    Queue(client, Reply("Goodbye", id, "Thanks for all the fish."));
  } else {
    Queue(client, Reply("Error", id, "Invalid/unknown command"));
  }
}

bool TTitlesServer::SecretMatches(const TClient& client, std::string_view secret) const {
  // The hash is taken over Windows-1251 bytes, as on the wire; Handle gave the secret as UTF-8, so
  // Plain converts it back, while hex digests are ASCII either way.
  const std::string password = Utf8ToCp1251(m_config.password);
  switch (m_config.auth) {
    case TTitlesServerAuth::Md5:
      return SameSecret(secret, Md5Hex(client.challenge + password));
    case TTitlesServerAuth::None:
      return SameSecret(secret, Md5Hex(password));
    case TTitlesServerAuth::Plain:
      return SameSecret(Utf8ToCp1251(secret), password);
  }
  // Reached only with an auth value outside the three enumerators.
  return false;
}

void TTitlesServer::Queue(TClient& client, std::string bytes) {
  // Sends at once where possible; what the socket will not take stays in output until poll reports
  // POLLOUT.
  client.output += bytes;
  WriteTo(client);
}

void TTitlesServer::WriteTo(TClient& client) {
  while (client.fd.Valid() && !client.output.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    const ssize_t sent = ::send(client.fd.Get(), client.output.data(), client.output.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      client.output.erase(0, static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    client.fd.Reset();
    return;
  }
  // Closes only once all output, such as the logoff's Goodbye, has been sent; a later pass of Loop
  // removes the client.
  if (client.fd.Valid() && client.output.empty() && client.closeWhenSent) {
    ::shutdown(client.fd.Get(), SHUT_RDWR);
    client.fd.Reset();
  }
}

int TTitlesServer::Broadcast(const std::string& bytes, bool loggedInOnly) {
  int count = 0;
  for (auto& [id, client] : m_clients) {
    if (loggedInOnly && !client.loggedIn) continue;
    // The count includes clients whose send then fails inside Queue.
    Queue(client, bytes);
    ++count;
  }
  return count;
}

}  // namespace norvista
