// A titles server for tests and for trying the titles overlay by hand: it
// listens on 127.0.0.1, greets every connection with a hello, checks the
// login, answers pings and logoffs, and pushes titles and clear events for
// channels to every logged-in client.
//
// The hello carries an MD5 challenge (Md5: the secret must be the MD5 of
// challenge + password), or none (None: the MD5 of the password alone;
// Plain: the password itself). A wrong user or secret gets "Authentication
// failed" and the connection stays open without events, as a real server
// leaves a client it does not know. Messages are Windows-1251 on the wire;
// the texts given here are UTF-8.
//
// One thread polls the listening socket and every connection; pushes from
// other threads are queued and woken through an eventfd. Start(), Stop() and
// the destructor are for the owner's thread; the pushes, counters and waits
// may be called from any thread. Owns its sockets and its thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/Status.h"
#include "common/UniqueFd.h"

namespace norvista {

enum class TTitlesServerAuth { Md5, None, Plain };

struct TTitlesServerConfig {
  std::uint16_t port = 0;  // 0: the system picks one (see Port())
  TTitlesServerAuth auth = TTitlesServerAuth::Md5;
  std::string user = "root";
  std::string password;
  std::string version = "1.0";
  // Connections beyond this are closed at once.
  int maxClients = 32;
  // Called on the server's thread with one line about each thing it does
  // (never a secret).
  std::function<void(const std::string& line)> onLog;
};

class TTitlesServer {
 public:
  // Bytes a client may send without ending its message before it is cut off.
  static constexpr std::size_t kMaxInput = 64 * 1024;
  // Received messages kept for Received(), the newest.
  static constexpr std::size_t kMaxReceivedLog = 10000;

  explicit TTitlesServer(TTitlesServerConfig config);
  ~TTitlesServer();
  TTitlesServer(const TTitlesServer&) = delete;
  TTitlesServer& operator=(const TTitlesServer&) = delete;

  // Binds 127.0.0.1 and starts serving.
  TStatus Start();
  // Closes every connection and joins the thread. Safe to call twice.
  void Stop();
  std::uint16_t Port() const { return m_port.load(); }

  // To every logged-in client. Line breaks in the text become blanks, so a
  // text cannot end the message early.
  void SendTitles(int channel, std::string_view text);
  void SendClear(int channel);
  // Bytes as they are (Windows-1251 already) to every connected client.
  void SendRaw(std::string_view bytes);
  // Closes every client connection (the listening socket stays).
  void CloseClients();

  int ConnectionsAccepted() const { return m_accepted.load(); }
  int LoginsAccepted() const { return m_loginsAccepted.load(); }
  int LoginsRefused() const { return m_loginsRefused.load(); }
  int PingsAnswered() const { return m_pings.load(); }
  int Logoffs() const { return m_logoffs.load(); }
  // The messages received (the newest kMaxReceivedLog), oldest first, as raw bytes including its
  // terminating empty line.
  std::vector<std::string> Received() const;
  // True as soon as `done` holds for the counters; false after `timeout`.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

 private:
  struct TClient {
    int id = 0;
    TUniqueFd fd;
    std::string input;
    std::string output;
    std::string challenge;
    bool loggedIn = false;
    bool closeWhenSent = false;
  };

  void Loop();
  void Accept();
  void ReadFrom(TClient& client);
  void WriteTo(TClient& client);
  void Handle(TClient& client, const std::string& message);
  void Queue(TClient& client, std::string bytes);
  void RunCommands();
  void Post(std::function<void()> command);
  // The number of clients it went to.
  int Broadcast(const std::string& bytes, bool loggedInOnly);
  bool SecretMatches(const TClient& client, std::string_view secret) const;
  void Log(const std::string& line) const;
  void Changed();

  const TTitlesServerConfig m_config;
  TUniqueFd m_listenFd;
  TUniqueFd m_wake;
  std::atomic<std::uint16_t> m_port{0};
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_accepted{0};
  std::atomic<int> m_loginsAccepted{0};
  std::atomic<int> m_loginsRefused{0};
  std::atomic<int> m_pings{0};
  std::atomic<int> m_logoffs{0};

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<std::function<void()>> m_commands;  // guarded by m_mutex
  std::vector<std::string> m_received;            // guarded by m_mutex

  std::map<int, TClient> m_clients;  // the server thread's
  int m_nextId = 1;
  std::thread m_thread;
};

}  // namespace norvista
