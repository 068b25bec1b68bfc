#include "ui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace ui {

namespace {

constexpr int AnswerTimeoutMs = 5000;

// The user's runtime folder, or a folder of the user's own under the temporary folder.
QString LockFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder;
}

// The lock folder, "kolkomet-" and a digest of the folder's canonical path: one name per
// working folder, for its lock and its socket.
QString BasePathFor(const std::string& folder)
{
    const QString path = QString::fromStdString(folder);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QByteArray digest = QCryptographicHash::hash(
        (canonical.isEmpty() ? path : canonical).toUtf8(), QCryptographicHash::Sha256);
    return LockFolder() + QStringLiteral("/kolkomet-") +
           QString::fromLatin1(digest.toHex().left(24));
}

} // namespace

SingleInstance::SingleInstance(const std::string& folder) : SingleInstance(BasePathFor(folder)) {}

SingleInstance::SingleInstance(const QString& basePath)
    : m_socketPath(basePath + QStringLiteral(".socket")), m_lock(basePath + QStringLiteral(".lock"))
{
    m_lock.setStaleLockTime(0); // stale only when its process is gone
}

bool SingleInstance::TryToBeTheOnlyOne()
{
    if (m_lock.tryLock(0)) {
        return true;
    }
    return m_lock.error() != QLockFile::LockFailedError;
}

bool SingleInstance::RaiseTheRunningOne()
{
    // The running copy may be starting up still, between taking the lock and listening.
    const QDeadlineTimer deadline(AnswerTimeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(500)) {
            socket.write("raise\n");
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::Listen(std::function<void()> onRaise)
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_socketPath); // left by a copy that crashed; the lock is ours
    if (!m_server->listen(m_socketPath)) {
        return;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(),
                     [this, onRaise = std::move(onRaise)] {
                         while (QLocalSocket* socket = m_server->nextPendingConnection()) {
                             QObject::connect(socket, &QLocalSocket::disconnected, socket,
                                              &QObject::deleteLater);
                             onRaise();
                         }
                     });
}

} // namespace ui
