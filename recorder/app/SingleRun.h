// One running recorder per user and program folder. Two copies recording the
// same cameras into the same folders would fight over every scene, so the
// first copy holds a lock for its whole run, and a copy that cannot take it
// ends. The lock decides liveness: a copy that is busy (loading many cameras,
// stopped in a debugger, swapping) still holds it, and the system lets it go
// when the process ends however it ends. The window copy and the headless
// copy take the same lock.
//
// The lock is an flock on a file in the user's runtime folder
// ($XDG_RUNTIME_DIR, else /run/user/<uid>, else a folder of the user's own
// in the temporary folder), named after the canonical program folder. The
// file holds the holder's process id and folder, for the message of a copy
// that is refused.
//
// Bringing the first copy forward is a separate, best-effort request: the
// window copy listens on a local socket beside the lock; a second copy
// connects, asks it to come forward and ends whether or not it answers in
// time. Both ends check that the peer runs as the same user. Protocol: the
// second copy sends "activate <code>\n"; the running copy answers "ok\n" and
// then hands the code to its activation hook (0: bring the main window
// forward).
//
// Threads: the Qt thread that runs the event loop; CheckAndActivate blocks
// the calling thread (up to its time-out) and may run on any thread, since a
// copy cannot answer itself while its own thread waits. Owns the lock's file
// descriptor and the server.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "common/UniqueFd.h"

class QLocalServer;

namespace norvista {

class TSingleRun {
 public:
  static constexpr const char* kName = "norvista";
  static constexpr int kDefaultTimeoutMs = 3000;
  // The exit status of a copy that ends because another one holds its
  // program folder.
  static constexpr int kExitInUse = 3;

  enum class TGuard {
    Held,        // this copy holds the lock until the object goes
    Taken,       // another live copy holds it
    Unavailable  // no lock can be made here: the copy runs unguarded
  };

  // `programFolder`: the folder whose cameras this copy records.
  explicit TSingleRun(const std::string& programFolder, std::string name = kName);
  // Unregisters and lets the lock go.
  ~TSingleRun();
  TSingleRun(const TSingleRun&) = delete;
  TSingleRun& operator=(const TSingleRun&) = delete;

  // The user's private folder for the lock and the socket; empty when none
  // can be had.
  static QString RuntimeFolder();
  // The program folder as the lock is keyed: absolute, links resolved.
  static std::string CanonicalFolder(const std::string& programFolder);
  const QString& Path() const { return m_path; }
  const QString& LockPath() const { return m_lockPath; }

  // Takes the lock for the life of this object (or until Release). Once
  // held, asking again answers Held.
  TGuard Acquire();
  void Release();
  bool Held() const { return m_lock.Valid(); }
  // The process id the holder wrote into the lock file; 0 when unknown.
  long HolderPid() const;
  // Why this copy ends, for its standard error.
  std::string InUseMessage() const;

  // True when a copy of the same user on the same folder runs and has
  // answered; it then brings its main window forward (code 0) or handles the
  // code. False when none listens, it did not answer in time, or it belongs
  // to another user. Says nothing about whether a copy runs: Acquire does.
  bool CheckAndActivate(int notification, int timeoutMs = kDefaultTimeoutMs) const;

  // Starts listening; `onActivate` runs on the event loop with the code a
  // later copy sent. Nothing when already registered. False (and nobody can
  // call this copy forward) when the socket cannot be made, or, without the
  // lock, another copy took it meanwhile.
  bool RegisterMainWindow(std::function<void(int notification)> onActivate);
  void Unregister();
  bool Registered() const { return m_server != nullptr; }

 private:
  void Accept();

  std::string m_name;
  std::string m_folder;
  QString m_path;
  QString m_lockPath;
  TUniqueFd m_lock;
  std::unique_ptr<QLocalServer> m_server;
  std::function<void(int)> m_onActivate;
};

}  // namespace norvista
