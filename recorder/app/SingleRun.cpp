#include "recorder/app/SingleRun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace norvista {
namespace {

constexpr qint64 kMaxLine = 64;
constexpr const char* kRequest = "activate ";
constexpr const char* kAnswer = "ok\n";

bool PeerIsSameUser(const QLocalSocket& socket) {
  const qintptr fd = socket.socketDescriptor();
  if (fd < 0) return false;
  ucred cred{};
  socklen_t length = sizeof(cred);
  if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == getuid();
}

// Sixteen hex digits of the FNV-1a hash of the canonical folder: a short,
// fixed-length name part for any folder path.
std::string FolderKey(const std::string& canonical) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : canonical) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// A folder of this user alone: a directory (not a link) owned by the user
// that nobody else may enter.
bool PrivateFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

TSingleRun::TSingleRun(const std::string& programFolder, std::string name)
    : m_name(std::move(name)), m_folder(CanonicalFolder(programFolder)) {
  const QString base = QString::fromStdString(m_name + "-" + FolderKey(m_folder));
  const QString folder = RuntimeFolder();
  if (!folder.isEmpty()) {
    m_path = QDir(folder).filePath(base + ".sock");
    m_lockPath = QDir(folder).filePath(base + ".lock");
  } else {
    // No private folder: the socket goes into the shared temporary folder
    // under a name holding the user id (the peers are checked), and there is
    // no lock.
    m_path = QDir(QDir::tempPath()).filePath(base + "-" + QString::number(getuid()) + ".sock");
  }
}

TSingleRun::~TSingleRun() {
  Unregister();
  Release();
}

QString TSingleRun::RuntimeFolder() {
  // The runtime folder belongs to the user alone. A copy started without it
  // in its environment (from cron, a service, a plain console) still finds
  // the login's folder by the user id, so it meets the copy of the desktop.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
    return QString::fromLocal8Bit(runtime);
  const std::string login = "/run/user/" + std::to_string(getuid());
  if (PrivateFolder(login)) return QString::fromStdString(login);
  const std::string own = QDir::tempPath().toStdString() + "/norvista-" + std::to_string(getuid());
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return PrivateFolder(own) ? QString::fromStdString(own) : QString();
}

std::string TSingleRun::CanonicalFolder(const std::string& programFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs::absolute(programFolder.empty() ? fs::path(".") : fs::path(programFolder), ec);
  if (ec) path = fs::path(programFolder);
  const fs::path canonical = fs::weakly_canonical(path, ec);
  std::string text = (ec ? path.lexically_normal() : canonical).string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

TSingleRun::TGuard TSingleRun::Acquire() {
  if (m_lock.Valid()) return TGuard::Held;
  if (m_lockPath.isEmpty()) return TGuard::Unavailable;
  const QByteArray path = QFile::encodeName(m_lockPath);
  // Close-on-exec: a program this copy starts (the watchdog) must not carry
  // the lock on after this copy has ended.
  TUniqueFd fd(open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  struct stat st {};
  if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())
    return TGuard::Unavailable;
  int locked = -1;
  do {
    locked = flock(fd.Get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return errno == EWOULDBLOCK ? TGuard::Taken : TGuard::Unavailable;
  const std::string note = std::to_string(getpid()) + "\n" + m_folder + "\n";
  if (ftruncate(fd.Get(), 0) == 0) (void)!pwrite(fd.Get(), note.data(), note.size(), 0);
  m_lock = std::move(fd);
  return TGuard::Held;
}

void TSingleRun::Release() {
  // The file stays: removing it could let a copy that opened it just now
  // lock a file nobody else will ever see.
  m_lock.Reset();
}

long TSingleRun::HolderPid() const {
  if (m_lockPath.isEmpty()) return 0;
  TUniqueFd fd(open(QFile::encodeName(m_lockPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.Valid()) return 0;
  char text[32] = {};
  const ssize_t n = pread(fd.Get(), text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  return std::strtol(text, nullptr, 10);
}

std::string TSingleRun::InUseMessage() const {
  const long pid = HolderPid();
  return "norvista: another copy" + (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
         " is running on the program folder " + m_folder + "; this copy ends";
}

bool TSingleRun::CheckAndActivate(int notification, int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(m_path);
  if (!socket.waitForConnected(timeoutMs)) return false;
  if (!PeerIsSameUser(socket)) return false;
  socket.write(QByteArray(kRequest) + QByteArray::number(notification) + "\n");
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  QByteArray answer;
  while (!answer.contains('\n') && answer.size() < kMaxLine) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs)) break;
    answer += socket.read(kMaxLine - answer.size());
  }
  socket.abort();
  return answer == kAnswer;
}

bool TSingleRun::RegisterMainWindow(std::function<void(int notification)> onActivate) {
  if (m_server) return true;
  // A live copy that took the name meanwhile keeps it (listening would
  // replace its socket file); a file left by a copy that died is replaced.
  // With the lock held no other copy of this folder lives, so whatever file
  // is there was left behind.
  if (!m_lock.Valid()) {
    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (probe.waitForConnected(500)) {
      probe.abort();
      return false;
    }
  }
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(m_path)) {
    if (server->serverError() != QAbstractSocket::AddressInUseError) return false;
    QLocalServer::removeServer(m_path);
    if (!server->listen(m_path)) return false;
  }
  m_onActivate = std::move(onActivate);
  m_server = std::move(server);
  QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] { Accept(); });
  return true;
}

void TSingleRun::Accept() {
  while (m_server && m_server->hasPendingConnections()) {
    QLocalSocket* socket = m_server->nextPendingConnection();
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsSameUser(*socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // A peer that says nothing is not waited for.
    QTimer::singleShot(kDefaultTimeoutMs, socket, [socket] { socket->abort(); });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine) socket->abort();
        return;
      }
      const QByteArray line = socket->readLine(kMaxLine).trimmed();
      if (!line.startsWith(kRequest)) {
        socket->abort();
        return;
      }
      bool ok = false;
      const int code = line.mid(static_cast<qsizetype>(std::strlen(kRequest))).toInt(&ok);
      if (!ok) {
        socket->abort();
        return;
      }
      socket->write(kAnswer);
      socket->flush();
      socket->disconnectFromServer();
      // After the answer is on its way, so the other copy ends promptly.
      auto hook = m_onActivate;
      if (hook) QTimer::singleShot(0, m_server.get(), [hook, code] { hook(code); });
    });
  }
}

void TSingleRun::Unregister() {
  if (!m_server) return;
  m_server->close();
  m_server.reset();
  m_onActivate = nullptr;
}

}  // namespace norvista
