// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include "storage/UserFolders.h"
#include "storage/WorkingFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ui {

namespace {

// Where the locks and the socket live: the user's runtime folder, and kolkomet/ in the user's
// cache folder, made with mode 0700; never a folder another user owns or may write, where the
// names could be taken first. Both where both are there, so that starts with and without a
// runtime folder (a login shell beside the desktop's session) find each other.
QStringList LockFolders()
{
    QStringList folders;
    if (const std::string runtime = storage::RuntimeFolder(); !runtime.empty()) {
        folders << QFile::decodeName(QByteArray::fromStdString(runtime)).chopped(1);
    }
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(u'/')) {
        cache = QString::fromStdString(storage::HomeFolder()) + QStringLiteral("/.cache");
    }
    const QString own = cache + QStringLiteral("/kolkomet");
    const std::string path = QFile::encodeName(own).toStdString();
    storage::MakePrivateFolder(path);
    if (storage::IsPrivateFolder(path)) {
        folders << own;
    }
    return folders;
}

// How long a copy that is starting up, its process running, may take to listen.
constexpr int StartingTimeoutMs = 10000;

// Whether a process is stopped (by a signal, or traced).
bool Stopped(qint64 process)
{
    if (process <= 0) {
        return false;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    // "PID (NAME) STATE …", where the name may hold anything, brackets too.
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && end + 2 < line.size() && (line[end + 2] == 'T' || line[end + 2] == 't');
}

// The folder's path with every link resolved, or as given where it cannot be resolved.
std::string ResolvedPath(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    // Where the folder is not there, its nearest folder that is resolves, and the rest follows
    // as written, so that the name is the one it has once it is made.
    std::string rest;
    for (std::string at = folder; !at.empty();) {
        if (char* resolved = ::realpath(at.c_str(), nullptr)) {
            std::string path = resolved;
            std::free(resolved);
            return (path == "/" ? "" : path) + rest;
        }
        const std::size_t slash = at.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            break;
        }
        rest.insert(0, at, slash);
        at.resize(slash);
    }
    return folder;
}

// The names of the working folder's locks and sockets: "kolkomet-p" and a digest of its
// resolved path; then, once it is there, "kolkomet-" and its device and inode.
QStringList NamesFor(const std::string& folder)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromStdString(ResolvedPath(folder)), QCryptographicHash::Sha256);
    QStringList names{QStringLiteral("kolkomet-p") + QString::fromLatin1(digest.toHex().left(24))};
    struct stat info
    {};
    if (::stat(folder.c_str(), &info) == 0) {
        names << QStringLiteral("kolkomet-%1-%2")
                     .arg(static_cast<qulonglong>(info.st_dev), 0, 16)
                     .arg(static_cast<qulonglong>(info.st_ino), 0, 16);
    }
    return names;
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

// The inode of a file, or 0 where there is none.
ino_t InodeOf(const QString& path)
{
    struct stat info
    {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Sends all of bytes on a connection that may not block; false where the other end is gone
// or cannot take them now.
bool SendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t done =
            ::send(fd, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        sent += done;
    }
    return true;
}

QByteArray TooLong()
{
    return "refused request longer than " + QByteArray::number(SingleInstance::MaxRequestBytes) +
           " bytes";
}

// A connection to the socket at path, waiting at most timeoutMs for room in its queue; -1
// where there is no socket, no one listens on it, or the queue stays full.
int ConnectTo(const QByteArray& path, int timeoutMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // A blocking connection to a full queue waits for room, as long as sends may wait.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qint64 left = std::max<qint64>(1, deadline.remainingTime());
        const timeval wait{static_cast<time_t>(left / 1000),
                           static_cast<suseconds_t>(left % 1000 * 1000)};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
            errno == EISCONN) {
            break;
        }
        if (errno != EINTR || deadline.hasExpired()) {
            ::close(fd);
            return -1;
        }
    }
    const timeval none{};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Sends request on a connection while reading what comes back, until a whole line has come,
// the other end has gone, or timeoutMs has passed: the line with its line break, or empty.
QByteArray Exchange(int fd, const QByteArray& request, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype sent = 0;
    bool sending = true;
    QByteArray got;
    while (!got.contains('\n') && !deadline.hasExpired()) {
        pollfd ready{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        const int left = static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
        const int polled = ::poll(&ready, 1, left);
        if (polled < 0 && errno != EINTR) {
            break;
        }
        if (polled <= 0) {
            continue;
        }
        if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
            char bytes[4096];
            const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n > 0) {
                got.append(bytes, n);
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                break; // the other end is gone; what it sent before is there
            }
        }
        if (sending && (ready.revents & POLLOUT)) {
            const ssize_t n = ::send(fd, request.constData() + sent,
                                     static_cast<std::size_t>(request.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                sending = false; // it takes no more; its answer may be on the way still
            }
            sending = sending && sent < request.size();
        }
    }
    const qsizetype end = got.indexOf('\n');
    return end < 0 ? QByteArray() : got.left(end + 1);
}

// A connection the listener holds until its request has come whole, or it is ended. Its
// descriptor is closed with it.
class HeldConnection : public QObject
{
public:
    HeldConnection(int fd, QObject* parent)
        : QObject(parent), m_fd(fd), m_readable(fd, QSocketNotifier::Read)
    {}
    ~HeldConnection() override { Close(); }
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;

    QSocketNotifier* Readable() { return &m_readable; }
    int Descriptor() const { return m_fd; }
    // What has come so far, until the request is answered; after that nothing is kept.
    QByteArray received;
    bool answered = false;

    // Reads what is there: at most one byte more than a request holds, until it is answered,
    // and a bounded amount each time after that. False once the other end has gone.
    bool Read()
    {
        char bytes[16384];
        for (qsizetype taken = 0; taken < MaxRequestBytes + 1;) {
            const ssize_t n = ::recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n == 0) {
                return false;
            }
            if (n < 0) {
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            }
            taken += n;
            if (!answered) {
                received.append(bytes, n);
                if (received.size() > MaxRequestBytes || received.contains('\n')) {
                    return true;
                }
            }
        }
        return true;
    }

    // Closes the connection at once; the object goes once the event loop is back.
    void End()
    {
        Close();
        deleteLater();
    }

private:
    static constexpr qsizetype MaxRequestBytes = SingleInstance::MaxRequestBytes;

    void Close()
    {
        m_readable.setEnabled(false);
        if (m_fd >= 0) {
            ::close(std::exchange(m_fd, -1));
        }
    }

    int m_fd;
    QSocketNotifier m_readable;
};

} // namespace

SingleInstance::SingleInstance(const std::string& folder, ListenerLimits limits)
    : m_workingFolder(QString::fromStdString(folder)), m_limits(limits)
{
    // The folder is made before it is named, so that a start that finds it missing and one
    // that finds it there name it alike.
    storage::MakePrivateFolder(folder);
    const QStringList names = NamesFor(folder);
    for (const QString& lockFolder : LockFolders()) {
        for (const QString& name : names) {
            m_bases << lockFolder + u'/' + name;
        }
    }
    // And one in the working folder itself, which no change of the environment, no other path
    // to the folder and no cleaning of other folders moves.
    m_bases << m_workingFolder + QStringLiteral(".kolkomet");
}

SingleInstance::Lock SingleInstance::TakeLock(const QString& base, std::unique_ptr<QLockFile>& lock)
{
    m_socketPath = base + QStringLiteral(".socket");
    lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    lock->setStaleLockTime(0); // stale only when its process is gone
    if (lock->tryLock(0)) {
        return Lock::Taken;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        return Lock::CannotBeMade;
    }
    // Its process number may have gone to another process since, another copy of the program
    // among them; the copy that holds a lock keeps it locked with flock.
    if (RemoveUnheldLock(lock->fileName()) && lock->tryLock(0)) {
        return Lock::Taken;
    }
    qint64 process = 0;
    QString host;
    QString application;
    if (lock->getLockInfo(&process, &host, &application)) {
        m_runningProcess = process;
    }
    return Lock::Held;
}

bool SingleInstance::TryToBeTheOnlyOne()
{
    m_locks.clear();
    m_lockInodes.clear();
    QStringList taken;
    QString failed;
    for (const QString& base : m_bases) {
        switch (TakeLock(base, m_locks.emplace_back())) {
        case Lock::Taken:
            taken << base;
            m_lockInodes.push_back(InodeOf(m_locks.back()->fileName()));
            break;
        case Lock::Held:
            m_locks.clear(); // a start that finds another lock taken is not kept out by these
            m_lockInodes.clear();
            return false;
        case Lock::CannotBeMade:
            if (failed.isEmpty()) {
                failed = m_locks.back()->fileName();
            }
            m_locks.pop_back();
            break;
        }
    }
    if (taken.isEmpty()) {
        std::fprintf(stderr,
                     "kolkomet: cannot make the lock %s, nor any other; a second copy on these "
                     "texts would not be noticed\n",
                     QFile::encodeName(failed).constData());
        return true;
    }
    if (!failed.isEmpty()) {
        std::fprintf(stderr, "kolkomet: cannot make the lock %s; using %s\n",
                     QFile::encodeName(failed).constData(),
                     QFile::encodeName(m_locks.front()->fileName()).constData());
    }
    // The socket is beside the last lock taken in the first folder that took one; the other
    // locks' socket names lead to it.
    const QString first = taken.front().left(taken.front().lastIndexOf(u'/'));
    qsizetype socket = 0;
    while (socket + 1 < taken.size() && taken[socket + 1].startsWith(first + u'/') &&
           taken[socket + 1].lastIndexOf(u'/') == first.size()) {
        ++socket;
    }
    m_socketPath = taken[socket] + QStringLiteral(".socket");
    m_aliasPaths.clear();
    for (qsizetype i = 0; i < taken.size(); ++i) {
        if (i != socket) {
            m_aliasPaths << taken[i] + QStringLiteral(".socket");
        }
    }
    return true;
}

void SingleInstance::KeepLocks()
{
    for (std::size_t i = 0; i < m_locks.size(); ++i) {
        const QString name = m_locks[i]->fileName();
        if (InodeOf(name) == m_lockInodes[i]) {
            continue;
        }
        // Removed, or something else in its place: the lock is made again where no one holds
        // it, so that a later start still finds this copy.
        storage::MakePrivateFolder(
            QFile::encodeName(name.left(name.lastIndexOf(u'/'))).toStdString());
        auto again = std::make_unique<QLockFile>(name);
        again->setStaleLockTime(0);
        if (again->tryLock(0) || (RemoveUnheldLock(name) && again->tryLock(0))) {
            // The old one is let go without a word: unlocking would remove the new file, which
            // has its name.
            static_cast<void>(m_locks[i].release());
            m_locks[i] = std::move(again);
            m_lockInodes[i] = InodeOf(name);
        }
    }
}

QStringList SingleInstance::LockFiles() const
{
    QStringList files;
    for (const auto& lock : m_locks) {
        if (lock->isLocked()) {
            files << lock->fileName();
        }
    }
    return files;
}

RunningAnswer SingleInstance::RaiseTheRunningOne(const QByteArray& launchToken, int timeoutMs)
{
    // The running copy may be starting up still, between taking the lock and listening: that
    // wait goes on while its process runs. A stopped one is said at once; a hung one takes the
    // connection all the same, so only its answer within timeoutMs counts.
    const QDeadlineTimer starting(StartingTimeoutMs);
    const QByteArray path = QFile::encodeName(m_socketPath);
    while (!starting.hasExpired() && !Stopped(m_runningProcess)) {
        const int fd = ConnectTo(path, 500);
        if (fd < 0) {
            QThread::msleep(50);
            continue;
        }
        const QByteArray line = Exchange(fd, "raise " + launchToken + "\n", timeoutMs);
        ::close(fd);
        if (line.isEmpty()) {
            return {};
        }
        const QString answer = QString::fromUtf8(line).trimmed();
        if (answer.startsWith(QStringLiteral("shown"))) {
            return {RunningAnswer::Kind::Shown, answer.mid(5).trimmed()};
        }
        if (answer.startsWith(QStringLiteral("refused"))) {
            return {RunningAnswer::Kind::Refused, answer.mid(7).trimmed()};
        }
        return {RunningAnswer::Kind::Refused, answer};
    }
    return {};
}

void SingleInstance::Listen(std::function<QString(const QByteArray&)> onRaise)
{
    m_onRaise = std::move(onRaise);
    if (m_locks.empty()) {
        return; // no lock, so no socket of its own to take
    }
    const QByteArray path = QFile::encodeName(m_socketPath);
    // A socket left by a copy that crashed goes; the lock is ours.
    if (struct stat left{}; ::lstat(path.constData(), &left) == 0 && S_ISSOCK(left.st_mode)) {
        ::unlink(path.constData());
    }
    if (!Bind()) {
        return;
    }
    LinkAliases();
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
        KeepLocks();
        // Anything at the socket's name but this socket (nothing, a file, a link, a pipe) is
        // replaced by it again, in its folder made again where that went too.
        struct stat named
        {};
        if (::lstat(path.constData(), &named) != 0 || !S_ISSOCK(named.st_mode) ||
            named.st_ino != m_socketInode) {
            m_accepting.reset();
            if (m_listener >= 0) {
                ::close(std::exchange(m_listener, -1));
            }
            storage::MakePrivateFolder(path.left(path.lastIndexOf('/')).toStdString());
            if (::lstat(path.constData(), &named) == 0) {
                ::unlink(path.constData());
            }
            Bind();
        }
        LinkAliases();
    });
    m_watch->start();
}

void SingleInstance::LinkAliases()
{
    const QByteArray target = QFile::encodeName(m_socketPath);
    for (const QString& alias : m_aliasPaths) {
        const QByteArray name = QFile::encodeName(alias);
        char held[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), held, sizeof held);
        if (length < 0 && errno == ENOENT) {
            storage::MakePrivateFolder(name.left(name.lastIndexOf('/')).toStdString());
        }
        if (length == target.size() &&
            std::memcmp(held, target.constData(), static_cast<std::size_t>(length)) == 0) {
            continue;
        }
        // What is there is a crashed copy's: the lock beside it is ours.
        ::unlink(name.constData());
        if (::symlink(target.constData(), name.constData()) != 0) {
            std::fprintf(stderr, "kolkomet: cannot link %s to %s: %s\n", name.constData(),
                         target.constData(), std::strerror(errno));
        }
    }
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
        if (!std::exchange(m_toldBind, true)) {
            std::fprintf(stderr,
                         "kolkomet: cannot listen on %s: %s; a second copy cannot bring this "
                         "window to the front\n",
                         path.constData(), std::strerror(errno));
        }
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
    if (m_retry && m_retry->isActive()) {
        m_accepting->setEnabled(false);
    }
    return true;
}

void SingleInstance::AcceptPending()
{
    for (;;) {
        int fd = -1;
        int error = 0;
        const bool saving = !storage::SpareDescriptors::WhileNoneReleased([&] {
            if (m_counts.open >= m_limits.maxConnections) {
                // Every connection is held: the one held longest makes room for the next, so
                // that those that say nothing cannot keep the queue from moving.
                pollfd waiting{m_listener, POLLIN, 0};
                if (::poll(&waiting, 1, 0) != 1) {
                    error = EAGAIN;
                    return;
                }
                const QObjectList held = m_connections->children();
                if (!held.isEmpty()) {
                    ++m_counts.dropped;
                    delete held.front();
                }
            }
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
    if (m_accepting && !m_retry->isActive()) {
        m_accepting->setEnabled(true);
    }
}

QByteArray SingleInstance::Answer(const QByteArray& line)
{
    if (!line.startsWith("raise") || (line.size() > 5 && line[5] != ' ')) {
        return "refused unknown request";
    }
    return ("shown " + m_onRaise(line.mid(5).trimmed())).toUtf8();
}

void SingleInstance::Serve(int fd)
{
    ++m_counts.accepted;
    // A start sends its request as soon as it is connected: one that is there whole, with
    // nothing after it, is answered at once, without holding the connection.
    if (m_peek.size() != MaxRequestBytes + 1) {
        m_peek.resize(MaxRequestBytes + 1);
    }
    const ssize_t got =
        ::recv(fd, m_peek.data(), static_cast<std::size_t>(m_peek.size()), MSG_PEEK | MSG_DONTWAIT);
    if (got > 0 && got <= MaxRequestBytes && m_peek.at(static_cast<qsizetype>(got) - 1) == '\n' &&
        std::memchr(m_peek.constData(), '\n', static_cast<std::size_t>(got)) ==
            m_peek.constData() + got - 1) {
        SendAll(fd, Answer(QByteArray(m_peek.constData(), got).trimmed()) + '\n');
        ::close(fd);
        return;
    }
    auto* connection = new HeldConnection(fd, m_connections.get());
    ++m_counts.open;
    QObject::connect(connection, &QObject::destroyed, m_connections.get(), [this] {
        --m_counts.open;
        AcceptAgain();
    });
    // A connection that asks nothing in time makes room for the next.
    QTimer::singleShot(m_limits.idleMs, connection, [connection] { connection->End(); });
    QObject::connect(
        connection->Readable(), &QSocketNotifier::activated, connection, [this, connection] {
            // The first line is answered; more than a request holds before a line
            // break is refused. Either way this end stops writing, and what comes
            // after is read and dropped until the other end goes, so that the
            // answer reaches it whole.
            const bool open = connection->Read();
            if (!connection->answered) {
                QByteArray& received = connection->received;
                const qsizetype end = received.indexOf('\n');
                QByteArray answer;
                if (end >= 0) {
                    answer = end + 1 <= MaxRequestBytes ? Answer(received.left(end + 1).trimmed())
                                                        : TooLong();
                } else if (received.size() > MaxRequestBytes) {
                    answer = TooLong();
                }
                if (!answer.isEmpty()) {
                    connection->answered = true;
                    received = QByteArray();
                    SendAll(connection->Descriptor(), answer + '\n');
                    ::shutdown(connection->Descriptor(), SHUT_WR);
                }
            }
            if (!open) {
                connection->End();
            }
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
    for (const QString& alias : m_aliasPaths) {
        const QByteArray name = QFile::encodeName(alias);
        char held[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), held, sizeof held);
        if (length == path.size() &&
            std::memcmp(held, path.constData(), static_cast<std::size_t>(length)) == 0) {
            ::unlink(name.constData());
        }
    }
}

} // namespace ui
