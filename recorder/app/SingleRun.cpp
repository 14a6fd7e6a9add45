#include "recorder/app/SingleRun.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cstdlib>
#include <cstring>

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

}  // namespace

TSingleRun::TSingleRun(std::string name) : m_name(std::move(name)), m_path(ServerPath(m_name)) {}

TSingleRun::~TSingleRun() { Unregister(); }

QString TSingleRun::ServerPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const QString base = QString::fromStdString(name);
  // The runtime folder belongs to the user alone; the temporary folder is
  // shared, so the name there carries the user id and the peers are checked.
  if (runtime != nullptr && runtime[0] == '/' && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
    return QDir(QString::fromLocal8Bit(runtime)).filePath(base + ".sock");
  return QDir(QDir::tempPath()).filePath(base + "-" + QString::number(getuid()) + ".sock");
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
  {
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
