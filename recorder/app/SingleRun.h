// One running recorder per user login. The running copy listens on a local
// socket private to the user (in $XDG_RUNTIME_DIR, else in the temporary
// folder under a name holding the user id); a second copy connects, asks it
// to come forward and ends. Both ends check that the peer runs as the same
// user, so nobody else can stop a copy from starting or call one forward.
//
// Protocol: the second copy sends "activate <code>\n"; the running copy
// answers "ok\n" and then hands the code to its activation hook (0: bring the
// main window forward). A copy that does not answer within the time-out
// counts as not running (it is closing, or hung).
//
// Threads: the Qt thread that runs the event loop; CheckAndActivate blocks
// the calling thread (up to its time-out) and may run on any thread, since a
// copy cannot answer itself while its own thread waits. Owns the server.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace norvista {

class TSingleRun {
 public:
  static constexpr const char* kName = "norvista";
  static constexpr int kDefaultTimeoutMs = 3000;

  explicit TSingleRun(std::string name = kName);
  // Unregisters.
  ~TSingleRun();
  TSingleRun(const TSingleRun&) = delete;
  TSingleRun& operator=(const TSingleRun&) = delete;

  // Where the running copy of `name` listens.
  static QString ServerPath(const std::string& name);
  const QString& Path() const { return m_path; }

  // True when a copy of the same user runs and has answered; it then brings
  // its main window forward (code 0) or handles the code. False when none
  // runs, it did not answer in time, or it belongs to another user.
  bool CheckAndActivate(int notification, int timeoutMs = kDefaultTimeoutMs) const;

  // Starts listening; `onActivate` runs on the event loop with the code a
  // later copy sent. Nothing when already registered. False (and the program
  // runs unguarded) when the socket cannot be made, or another copy took it
  // meanwhile.
  bool RegisterMainWindow(std::function<void(int notification)> onActivate);
  void Unregister();
  bool Registered() const { return m_server != nullptr; }

 private:
  void Accept();

  std::string m_name;
  QString m_path;
  std::unique_ptr<QLocalServer> m_server;
  std::function<void(int)> m_onActivate;
};

}  // namespace norvista
