// The settings file's lock and the local socket later starts ask through.
#include "app/PanelInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace {

// What a later start sends and the panel answers, one line each.
constexpr char ShowRequest[] = "show\n";
constexpr char ShownReply[] = "shown\n";
constexpr int AnswerLimitMs = 1000;

// The file as the file system knows it. A file not there yet: its folder's
// canonical path and its name; a folder not there yet either: the absolute path.
QString canonicalPath(const QString& path) {
  const QFileInfo file(path);
  const QString canonical = file.canonicalFilePath();
  if (!canonical.isEmpty())
    return canonical;
  const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
  if (!folder.isEmpty())
    return folder + QLatin1Char('/') + file.fileName();
  return QDir::cleanPath(file.absoluteFilePath());
}

// The same for every path of one file, different for different files.
QString hashOf(const QString& settingsPath) {
  const QByteArray hash =
      QCryptographicHash::hash(canonicalPath(settingsPath).toUtf8(), QCryptographicHash::Sha256);
  return QString::fromLatin1(hash.toHex().left(24));
}

// In the user's runtime folder, which is the user's alone; without one, in the
// temporary folder, with the user's id in the name.
QString basePathFor(const QString& settingsPath) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.startsWith(QLatin1Char('/')) && QFileInfo(runtime).isDir())
    return runtime + QStringLiteral("/qsw2x1-") + hashOf(settingsPath);
  return QDir::tempPath() + QStringLiteral("/qsw2x1-%1-%2").arg(getuid()).arg(hashOf(settingsPath));
}

}  // namespace

PanelInstance::PanelInstance(const QString& settingsPath, QObject* parent)
    : QObject(parent),
      m_settingsPath(settingsPath),
      m_basePath(basePathFor(settingsPath)),
      m_lock(m_basePath + QStringLiteral(".lock")) {
  // Held for the whole run, however long: never stale by age, only when its
  // process is gone.
  m_lock.setStaleLockTime(0);
}

PanelInstance::~PanelInstance() {
  if (m_server)
    m_server->close();  // removes the socket file
}

PanelInstance::Claim PanelInstance::claim() {
  if (!m_lock.tryLock(0)) {
    if (m_lock.error() == QLockFile::LockFailedError)
      return Claim::HeldElsewhere;
    m_errorText = QStringLiteral(
                      "cannot make the lock %1 (%2): another start with this "
                      "settings file will run a second panel")
                      .arg(m_lock.fileName(), m_lock.error() == QLockFile::PermissionError
                                                  ? QStringLiteral("no permission")
                                                  : QStringLiteral("unknown error"));
    return Claim::Unguarded;
  }
  serve();
  return Claim::Taken;
}

void PanelInstance::serve() {
  const QString socketPath = m_basePath + QStringLiteral(".socket");
  // The lock is ours, so a socket there is a killed panel's.
  QLocalServer::removeServer(socketPath);
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(socketPath)) {
    m_errorText = QStringLiteral(
                      "cannot listen on %1 (%2): a second start with this settings "
                      "file ends without showing this window")
                      .arg(socketPath, m_server->errorString());
    return;
  }
  connect(m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine())
          return;
        if (socket->readLine(64) == ShowRequest) {
          emit showRequested();
          socket->write(ShownReply);
        }
        socket->disconnectFromServer();
      });
    }
  });
}

QString PanelInstance::askHolder(bool& ok) {
  qint64 pid = 0;
  QString host, application;
  m_lock.getLockInfo(&pid, &host, &application);
  const QString running = QStringLiteral(
                              "a panel with the settings file %1 is running already "
                              "(process %2)")
                              .arg(m_settingsPath)
                              .arg(pid);
  // The holder may be starting up, between its lock and its socket: try again
  // until the second is over.
  const QDeadlineTimer deadline(AnswerLimitMs);
  QLocalSocket socket;
  ok = false;
  while (!deadline.hasExpired()) {
    socket.connectToServer(m_basePath + QStringLiteral(".socket"));
    if (socket.waitForConnected(int(deadline.remainingTime()))) {
      socket.write(ShowRequest);
      while (!socket.canReadLine() && socket.waitForReadyRead(int(deadline.remainingTime()))) {}
      ok = socket.canReadLine() && socket.readLine(64) == ShownReply;
      break;
    }
    socket.abort();
    QThread::msleep(50);
  }
  return ok ? running + QStringLiteral("; its window was brought to the front")
            : running + QStringLiteral(", but it did not answer within a second");
}
