// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include "storage/UserFolders.h"
#include "storage/WorkingFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ui {

namespace {

// How long a copy that is starting up may take to listen.
constexpr int StartingTimeoutMs = 5000;
// The longest request line: "raise", a launch token, a line break.
constexpr qint64 MaxRequestBytes = 4096;

// Where the lock and the socket live: the user's runtime folder, or else kolkomet/ in the
// user's cache folder, made with mode 0700; never a folder another user owns or may write,
// where the names could be taken first. Empty when there is none.
QString LockFolder()
{
    if (const std::string runtime = storage::RuntimeFolder(); !runtime.empty()) {
        return QFile::decodeName(QByteArray::fromStdString(runtime)).chopped(1);
    }
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(u'/')) {
        cache = QString::fromStdString(storage::HomeFolder()) + QStringLiteral("/.cache");
    }
    const QString own = cache + QStringLiteral("/kolkomet");
    const std::string path = QFile::encodeName(own).toStdString();
    storage::MakePrivateFolder(path);
    return storage::IsPrivateFolder(path) ? own : QString();
}

// "kolkomet-" and the working folder's device and inode: one name per folder however it is
// reached (another path, a bind mount), for its lock and its socket.
QString NameFor(const std::string& folder)
{
    struct stat info
    {};
    if (::stat(folder.c_str(), &info) != 0) {
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(folder), QCryptographicHash::Sha256);
        return QStringLiteral("kolkomet-") + QString::fromLatin1(digest.toHex().left(24));
    }
    return QStringLiteral("kolkomet-%1-%2")
        .arg(static_cast<qulonglong>(info.st_dev), 0, 16)
        .arg(static_cast<qulonglong>(info.st_ino), 0, 16);
}

// Removes a lock file that no process holds locked; says whether it did. The file is locked
// here while it is checked and removed, and only where its name still leads to it, so that a
// lock another start has just made in its place stays.
bool RemoveUnheldLock(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat open
    {};
    struct stat named
    {};
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &open) == 0 &&
                         ::lstat(name.constData(), &named) == 0 && open.st_dev == named.st_dev &&
                         open.st_ino == named.st_ino && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

SingleInstance::SingleInstance(const std::string& folder, ListenerLimits limits)
    : m_workingFolder(QString::fromStdString(folder)), m_limits(limits)
{
    const QString lockFolder = LockFolder();
    m_base = (lockFolder.isEmpty() ? m_workingFolder : lockFolder + u'/') + NameFor(folder);
}

SingleInstance::Lock SingleInstance::TakeLock(const QString& base)
{
    m_socketPath = base + QStringLiteral(".socket");
    m_lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0); // stale only when its process is gone
    if (m_lock->tryLock(0)) {
        return Lock::Taken;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        return Lock::CannotBeMade;
    }
    // Its process number may have gone to another process since, another copy of the program
    // among them; the copy that holds a lock keeps it locked with flock.
    if (RemoveUnheldLock(m_lock->fileName()) && m_lock->tryLock(0)) {
        return Lock::Taken;
    }
    return Lock::Held;
}

bool SingleInstance::TryToBeTheOnlyOne()
{
    Lock lock = TakeLock(m_base);
    if (lock == Lock::CannotBeMade) {
        // No lock where it belongs (a runtime folder that is read-only or full): one inside the
        // working folder guards the texts all the same, with its socket beside it.
        const QString failed = m_lock->fileName();
        lock = TakeLock(m_workingFolder + QStringLiteral(".kolkomet"));
        std::fprintf(stderr, "kolkomet: cannot make the lock %s; using %s\n",
                     QFile::encodeName(failed).constData(),
                     QFile::encodeName(m_lock->fileName()).constData());
    }
    if (lock == Lock::CannotBeMade) {
        std::fprintf(stderr,
                     "kolkomet: cannot make the lock %s either; a second copy on these "
                     "texts would not be noticed\n",
                     QFile::encodeName(m_lock->fileName()).constData());
    }
    return lock != Lock::Held;
}

std::optional<QString> SingleInstance::RaiseTheRunningOne(const QByteArray& launchToken)
{
    // The running copy may be starting up still, between taking the lock and listening. A
    // stopped or hung one takes the connection all the same, so only its answer counts.
    const QDeadlineTimer starting(StartingTimeoutMs);
    while (!starting.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (!socket.waitForConnected(500)) {
            QThread::msleep(50);
            continue;
        }
        socket.write("raise " + launchToken + "\n");
        const QDeadlineTimer answer(AnswerTimeoutMs);
        while (!socket.canReadLine() && !answer.hasExpired() &&
               socket.state() == QLocalSocket::ConnectedState) {
            socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, answer.remainingTime())));
        }
        if (!socket.canReadLine()) {
            return std::nullopt;
        }
        const QString line = QString::fromUtf8(socket.readLine()).trimmed();
        if (!line.startsWith(QStringLiteral("shown"))) {
            return std::nullopt;
        }
        return line.mid(5).trimmed();
    }
    return std::nullopt;
}

void SingleInstance::Listen(std::function<QString(const QByteArray&)> onRaise)
{
    m_onRaise = std::move(onRaise);
    const QByteArray path = QFile::encodeName(m_socketPath);
    // A socket left by a copy that crashed goes; the lock is ours.
    if (struct stat left{}; ::lstat(path.constData(), &left) == 0 && S_ISSOCK(left.st_mode)) {
        ::unlink(path.constData());
    }
    if (!Bind()) {
        return;
    }
    m_connections = std::make_unique<QObject>();
    m_retry = std::make_unique<QTimer>();
    m_retry->setSingleShot(true);
    m_retry->setInterval(m_limits.retryMs);
    QObject::connect(m_retry.get(), &QTimer::timeout, m_connections.get(),
                     [this] { AcceptAgain(); });
    // A socket file that another program removed is made again, so that later copies still
    // find this one.
    m_watch = std::make_unique<QTimer>();
    m_watch->setInterval(m_limits.watchMs);
    QObject::connect(m_watch.get(), &QTimer::timeout, m_connections.get(), [this, path] {
        if (struct stat named{}; ::lstat(path.constData(), &named) != 0 && errno == ENOENT) {
            m_accepting.reset();
            ::close(std::exchange(m_listener, -1));
            if (!Bind()) {
                m_watch->stop();
            }
        }
    });
    m_watch->start();
}

bool SingleInstance::Bind()
{
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        std::fprintf(stderr,
                     "kolkomet: the socket path %s is too long; a second copy cannot "
                     "bring this window to the front\n",
                     path.constData());
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct stat made
    {};
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 ||
        ::lstat(path.constData(), &made) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        std::fprintf(stderr,
                     "kolkomet: cannot listen on %s: %s; a second copy cannot bring this "
                     "window to the front\n",
                     path.constData(), std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    m_listener = fd;
    m_socketInode = made.st_ino;
    m_accepting = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_accepting.get(), &QSocketNotifier::activated, m_accepting.get(),
                     [this] { AcceptPending(); });
    if (m_counts.open >= m_limits.maxConnections || (m_retry && m_retry->isActive())) {
        m_accepting->setEnabled(false);
    }
    return true;
}

void SingleInstance::AcceptPending()
{
    while (m_counts.open < m_limits.maxConnections) {
        int fd = -1;
        int error = 0;
        const bool saving = !storage::SpareDescriptors::WhileNoneReleased([&] {
            if (!RoomForAnother()) {
                error = EMFILE;
                return;
            }
            fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            error = fd < 0 ? errno : 0;
        });
        if (saving) {
            // A save elsewhere has the spare descriptors: the connection waits until it is over.
            ++m_counts.waitsForSaves;
            m_accepting->setEnabled(false);
            m_retry->start();
            return;
        }
        if (fd >= 0) {
            Serve(fd);
            continue;
        }
        if (error == EINTR || error == ECONNABORTED) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            return;
        }
        // Out of descriptors or memory, or too near the end of them to leave the rest of the
        // program its own: the connection waits in the queue until some are free.
        ++m_counts.pauses;
        m_accepting->setEnabled(false);
        m_retry->start();
        return;
    }
    // As many connections as it serves at once: the next waits until one ends.
    m_accepting->setEnabled(false);
}

bool SingleInstance::RoomForAnother() const
{
    // The connection takes one descriptor; the rest of the program (the display's threads,
    // the files it opens) finds the headroom free after it.
    std::vector<int> probes;
    bool room = true;
    for (int i = 0; i <= m_limits.headroom; ++i) {
        const int probe = ::fcntl(m_listener, F_DUPFD_CLOEXEC, 0);
        if (probe < 0) {
            room = false;
            break;
        }
        probes.push_back(probe);
    }
    for (const int probe : probes) {
        ::close(probe);
    }
    return room;
}

void SingleInstance::AcceptAgain()
{
    if (m_accepting && !m_retry->isActive() && m_counts.open < m_limits.maxConnections) {
        m_accepting->setEnabled(true);
    }
}

void SingleInstance::Serve(int fd)
{
    auto* socket = new QLocalSocket(m_connections.get());
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return;
    }
    ++m_counts.accepted;
    ++m_counts.open;
    QObject::connect(socket, &QObject::destroyed, m_connections.get(), [this] {
        --m_counts.open;
        AcceptAgain();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A connection that asks nothing in time makes room for the next.
    QTimer::singleShot(m_limits.idleMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        // More than any request, in one line or in many, ends its connection, and what it sent
        // is given back.
        if (socket->bytesAvailable() > MaxRequestBytes) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        if (!socket->canReadLine()) {
            return;
        }
        const QByteArray line = socket->readLine().trimmed();
        if (!line.startsWith("raise")) {
            socket->disconnectFromServer();
            return;
        }
        const QString display = m_onRaise(line.mid(5).trimmed());
        socket->write(("shown " + display + "\n").toUtf8());
        socket->flush();
    });
}

SingleInstance::~SingleInstance()
{
    m_watch.reset();
    m_connections.reset(); // its children go without a word to this object
    m_accepting.reset();
    if (m_listener < 0) {
        return;
    }
    ::close(m_listener);
    const QByteArray path = QFile::encodeName(m_socketPath);
    if (struct stat named{}; ::lstat(path.constData(), &named) == 0 && S_ISSOCK(named.st_mode) &&
                             named.st_ino == m_socketInode) {
        ::unlink(path.constData());
    }
}

} // namespace ui
