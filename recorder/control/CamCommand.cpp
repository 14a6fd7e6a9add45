#include "recorder/control/CamCommand.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <utility>

#include "common/Base64.h"
#include "common/Codepage.h"
#include "common/UniqueFd.h"

namespace norvista {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Connects to `address`:`port` within the connect limit, timed by `clock`;
// an invalid socket when the connect fails, runs out of time or is stopped.
TUniqueFd Connect(const TClock& clock, std::uint32_t address, std::uint16_t port, std::stop_token stop) {
  const std::int64_t start = clock.TickMs();
  TUniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.Valid()) return TUniqueFd();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = address;
  addr.sin_port = htons(port);
  bool connected = ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (!connected && errno != EINPROGRESS) return TUniqueFd();
  if (!connected) {
    // A stop shuts the pending connect down, which wakes the wait at once.
    const int fd = socket.Get();
    std::stop_callback onStop(stop, [fd] { ::shutdown(fd, SHUT_RDWR); });
    // The limit is read from the clock in short steps, so a test clock can
    // pass it. Bounded: the clock moves on, or the owner stops the thread.
    while (!connected && !stop.stop_requested() && clock.TickMs() - start < TCamCommand::kConnectTimeoutMs) {
      pollfd ready{fd, POLLOUT, 0};
      const int n = ::poll(&ready, 1, TCamCommand::kConnectStepMs);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return TUniqueFd();
      if (n == 0) continue;
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0 ||
          (ready.revents & (POLLERR | POLLHUP)) != 0) {
        return TUniqueFd();
      }
      connected = (ready.revents & POLLOUT) != 0;
    }
  }
  // A connect that ran out of time is given up here: a send on a socket
  // still connecting would wait for the system's own, much longer limit.
  if (!connected) return TUniqueFd();
  const int flags = ::fcntl(socket.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return TUniqueFd();
  // The request is small and the connection fresh, so the send does not
  // wait; the limit only keeps a stalled peer from holding the thread.
  timeval sendLimit{5, 0};
  ::setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  return socket;
}

}  // namespace

TCamCommand::TCamCommand(const TClock& clock, THostLookup lookup)
    : m_clock(clock), m_lookup(std::move(lookup)), m_thread([this](std::stop_token stop) { Run(stop); }) {}

TCamCommand::~TCamCommand() {
  // Stop first: the thread then gives up a pending connect at once (the stop
  // callback in Connect shuts its socket down), so clearing the queue does
  // not wait out the connect limit.
  m_thread.request_stop();
  ClearCommands();
  m_thread.join();
}

bool TCamCommand::AddCommand(std::string_view url) {
  if (url.empty() || !SafeUrl(url)) return false;
  TMutexLock lock(m_queueMutex);
  if (m_queue.size() >= kMaxQueued) {
    auto drop = std::find_if(m_queue.begin(), m_queue.end(), [url](const TCommandData& c) { return c.url == url; });
    for (auto it = m_queue.begin(); drop == m_queue.end() && it != m_queue.end(); ++it) {
      if (std::any_of(std::next(it), m_queue.end(), [&it](const TCommandData& c) { return c.url == it->url; }))
        drop = it;
    }
    m_queue.erase(drop == m_queue.end() ? m_queue.begin() : drop);
  }
  m_queue.push_back(TCommandData{std::string(url)});
  m_queueFilled.notify_one();
  return true;
}

std::vector<std::string> TCamCommand::Queued() {
  TMutexLock lock(m_queueMutex);
  std::vector<std::string> urls;
  for (const TCommandData& c : m_queue) urls.push_back(c.url);
  return urls;
}

void TCamCommand::ClearCommands() {
  TMutexLock lock(m_queueMutex);
  m_queue.clear();
}

bool TCamCommand::SafeUrl(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
  }
  return true;
}

std::optional<TCommandUrl> TCamCommand::ParseUrl(std::string_view url) {
  TCommandUrl parts;
  std::string_view rest = url;
  if (const std::size_t at = url.find("://"); at != std::string_view::npos) {
    parts.scheme = std::string(url.substr(0, at));
    rest = url.substr(at + 3);
  }
  // The scheme only chooses the default port: every command goes as plain
  // HTTP over TCP.
  if (EqualsNoCase(parts.scheme, "https")) parts.portText = "443";
  if (EqualsNoCase(parts.scheme, "ftp")) parts.portText = "21";

  const std::size_t at = rest.find('@');
  if (at != std::string_view::npos && at < rest.find('/')) {
    const std::string_view userInfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const std::size_t colon = userInfo.find(':');
    parts.userName = std::string(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) parts.password = std::string(userInfo.substr(colon + 1));
  }

  std::string_view hostPart = rest;
  std::string_view pathRest;
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    hostPart = rest.substr(0, slash);
    pathRest = rest.substr(slash + 1);
  }

  if (!hostPart.empty() && hostPart.front() == '[') {
    const std::size_t close = hostPart.find(']');
    // An open bracket without its end names no host: better dropped than
    // sent to a guess.
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = std::string(hostPart.substr(1, close - 1));
    const std::string_view after = hostPart.substr(close + 1);
    if (!after.empty() && after.front() == ':') parts.portText = std::string(after.substr(1));
  } else if (const std::size_t colon = hostPart.find(':'); colon != std::string_view::npos) {
    parts.host = std::string(hostPart.substr(0, colon));
    parts.portText = std::string(hostPart.substr(colon + 1));
  } else {
    parts.host = std::string(hostPart);
  }

  if (const std::size_t question = pathRest.find('?'); question != std::string_view::npos) {
    parts.pathWithoutQuery = "/" + std::string(pathRest.substr(0, question));
    parts.query = std::string(pathRest.substr(question + 1));
  } else {
    parts.pathWithoutQuery = "/" + std::string(pathRest);
  }
  if (parts.host.empty()) parts.host = "localhost";
  return parts;
}

std::optional<std::uint16_t> TCamCommand::ParsePort(std::string_view portText) {
  if (portText.empty() || portText.size() > 5) return std::nullopt;
  int port = 0;
  const char* end = portText.data() + portText.size();
  // Digits only: from_chars takes no sign, blank or prefix.
  const auto [stop, error] = std::from_chars(portText.data(), end, port);
  if (error != std::errc() || stop != end || port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::optional<std::string> TCamCommand::BuildRequest(const TCommandUrl& url, std::uint16_t port) {
  // The parts come from a URL checked when queued; checking them again keeps
  // a request line or header from ever being split, whoever calls this.
  for (const std::string* part : {&url.userName, &url.password, &url.host, &url.pathWithoutQuery, &url.query}) {
    if (!SafeUrl(*part)) return std::nullopt;
  }
  // The question mark is there also when the query is empty.
  std::string r = "GET " + url.pathWithoutQuery + "?" + url.query + " HTTP/1.1\r\n";
  r += "Accept: */*\r\n";
  r += "Pragma: no-cache\r\n";
  r += "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Win32)\r\n";
  r += "Host: " + url.host + ":" + std::to_string(port) + "\r\n";
  // Sent also with an empty user name and password.
  r += "Authorization: Basic " + Base64Encode(Utf8ToCp1251(url.userName + ":" + url.password)) + "\r\n";
  r += "Connection: Keep-Alive\r\n";
  r += "\r\n";
  return Utf8ToCp1251(r);
}

void TCamCommand::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      // Idle, the thread sleeps until there is a command (or the stop)
      // rather than waking every turn to find the queue empty.
      TUniqueLock lock(m_queueMutex);
      if (!m_queueFilled.wait(lock, stop, [this] {
            m_queueMutex.AssertHeld();
            return !m_queue.empty();
          }))
        break;
    }
    try {
      ProcessOne(stop);
    } catch (...) {
      // A command that failed in an unforeseen way ends like any other.
    }
    Pause(kPauseMs, stop);
  }
}

void TCamCommand::ProcessOne(std::stop_token stop) {
  // The command in hand leaves the queue before it is sent: the queue is
  // locked only for that moment, so the owner (the user-interface thread,
  // which every camera's frames pass through) never waits for a camera that
  // does not answer. One thread sends, so the order stays the queue's.
  TCommandData command;
  {
    TMutexLock lock(m_queueMutex);
    if (m_queue.empty()) return;
    command = std::move(m_queue.front());
    m_queue.pop_front();
  }
  try {
    Send(command.url, stop);
  } catch (...) {
    // Ends like any other failed command.
  }
  Pause(kPauseMs, stop);
}

void TCamCommand::Send(const std::string& url, std::stop_token stop) {
  if (!SafeUrl(url)) return;
  const std::optional<TCommandUrl> parts = ParseUrl(url);
  if (!parts) return;
  const std::optional<std::uint16_t> port = ParsePort(parts->portText);
  if (!port) return;
  const std::optional<std::string> request = BuildRequest(*parts, *port);
  if (!request) return;
  // A stop gives a lookup still waiting for its name server up at once.
  const std::optional<std::uint32_t> address = m_lookup.Resolve(parts->host, stop);
  if (!address) return;

  TUniqueFd socket = Connect(m_clock, *address, *port, stop);
  if (!socket.Valid()) return;
  // One send, then close without reading a byte of the answer; the pause
  // lets the camera take the request before the connection goes.
  if (::send(socket.Get(), request->data(), request->size(), MSG_NOSIGNAL) < 0) return;
  Pause(kPauseMs, stop);
}

bool TCamCommand::Pause(std::int64_t ms, std::stop_token stop) {
  // Real time, not the injected clock: a test clock that moves itself
  // instead of waiting would turn the idle turns into a busy loop.
  return TSystemClock().WaitMs(ms, stop);
}

}  // namespace norvista
