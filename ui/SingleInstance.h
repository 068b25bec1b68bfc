// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ui {

// How the running copy's listener spares its descriptors (see SingleInstance).
struct ListenerLimits
{
    int maxConnections = 32;
    int idleMs = 2000; // how long a connection may take to send its request
    int retryMs = 250;
    int watchMs = 5000; // how often it looks that its socket file is still there
    int headroom = 16;  // descriptors left free for the rest of the program
};

// What the running copy said to a later start.
struct RunningAnswer
{
    enum class Kind {
        Shown,   // its window is up; text is the display it is on
        Refused, // it would not take the request; text says why
        Silent,  // no answer in time
    };
    Kind kind = Kind::Silent;
    QString text;
};

// One running copy of the program per working folder.
//
// Invariant: at most one copy runs per working folder, whichever start comes first, whether or
// not the folder existed, and however the folder is reached (another path, a link, a bind
// mount) or replaced (removed and made again while a copy runs).
//
// A start makes the working folder where it is missing, then takes two locks, in this order,
// in each folder of the user's own that takes them (the runtime folder, and the cache folder's
// kolkomet/, so that starts with and without a runtime folder meet): one named after the
// folder's path as the system resolves it, the other after the folder's device and inode. It
// runs only when it holds every lock it could make; when one is held by another copy it lets
// go of those it took and asks that copy, through the socket beside the held lock, to bring its
// window to the front. Last it takes one more lock in the working folder itself,
// ".kolkomet.lock", which no change of the environment (another runtime folder, or none), no
// other path to the folder and no cleaning of the other folders moves. The running copy listens
// on the socket beside its inode lock in the first folder, with a link to it beside each other
// lock, so that a start that finds any of them held reaches it. While it runs, it makes again
// every lock file, socket and link of its own that is removed or replaced (with its folder),
// where no one else holds it.
// No name changes when the folder is made: the path is resolved as far as it goes and the rest
// taken as written, and the inode is read only once the folder is there. Where the folder
// cannot be made, the path locks alone stand. A lock left by a copy that crashed is taken over,
// also where its process number has gone to another process since: the copy holding a lock keeps it
// locked.
//
// The listener: a start sends one line, "raise TOKEN", as soon as it is connected, and reads
// one line back, "shown DISPLAY" or "refused REASON". A line may be as long as the longest
// launch token the system can hand a program; a longer one is refused in words. A connection
// is answered at once where its request is already there when it is taken; the others are held,
// at most maxConnections at a time, each until it sends its request or idleMs passes. When all
// are held and more wait, the one held longest is ended for the next, so connections that say
// nothing never keep a start waiting for long. Where accepting fails for want of descriptors
// or memory, it pauses for retryMs and goes on: the socket stays in place, and the descriptors
// it leaves free stay free for saving the texts. A socket file that another program removes is
// made again within watchMs.
class SingleInstance
{
public:
    // What the listener has done so far.
    struct ListenerCounts
    {
        int accepted = 0;
        int pauses = 0;        // for want of descriptors, headroom or memory
        int waitsForSaves = 0; // while a save had the spare descriptors
        int dropped = 0;       // held connections ended to make room for the next
        int open = 0;          // connections held now
    };

    explicit SingleInstance(const std::string& folder, ListenerLimits limits = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the locks; false when a running copy holds one. A lock that cannot be made is
    // passed over, with a line on standard error; where none can, this copy counts as the only
    // one, and says so.
    bool TryToBeTheOnlyOne();
    // The process that holds the lock TryToBeTheOnlyOne found taken; 0 when it is not known.
    qint64 RunningProcess() const { return m_runningProcess; }
    // Asks the copy holding the lock to show its window, handing it this start's launch token,
    // and waits at most timeoutMs from the connection for it to say that it has. A copy that is
    // stopped is said at once; one that is starting still, its socket not there yet, is waited
    // for while its process runs, up to ten seconds.
    RunningAnswer RaiseTheRunningOne(const QByteArray& launchToken,
                                     int timeoutMs = AnswerTimeoutMs);
    // Listens for later copies; onRaise runs for each that asks, with its launch token, shows
    // the window and gives the display it is on, which is the answer.
    void Listen(std::function<QString(const QByteArray& launchToken)> onRaise);
    // The socket file that Listen made; empty before it, or where it could not listen.
    QString SocketPath() const { return m_listener >= 0 ? m_socketPath : QString(); }
    // The lock files this copy holds.
    QStringList LockFiles() const;
    const ListenerCounts& Counts() const { return m_counts; }

    static constexpr int AnswerTimeoutMs = 2000;
    // The longest request line: "raise ", a launch token as long as an environment variable
    // may be (128 KiB with its name), a line break.
    static constexpr qint64 MaxRequestBytes = 6 + (qint64{128} << 10) + 1;

private:
    enum class Lock {
        Taken,
        Held, // by a running copy
        CannotBeMade,
    };
    // Tries the lock base.lock, whose socket is base.socket.
    Lock TakeLock(const QString& base, std::unique_ptr<QLockFile>& lock);
    // Accepts what waits in the queue, making room where every connection is held.
    void AcceptPending();
    // Whether a connection may be taken and still leave the headroom free.
    bool RoomForAnother() const;
    void Serve(int fd);
    // The answer to a request line, without its line break.
    QByteArray Answer(const QByteArray& line);
    void AcceptAgain();
    // Makes the socket file and listens on it; false, with a line on standard error, where it
    // cannot.
    bool Bind();
    // Points the other locks' socket names at the socket.
    void LinkAliases();
    // Makes again the lock files that were removed or replaced, where no one holds them.
    void KeepLocks();

    QString m_workingFolder;  // with a trailing separator
    QStringList m_bases;      // of the locks and sockets: in each lock folder, path, then inode
    QString m_socketPath;     // of the lock found held, or of the one listened on
    QStringList m_aliasPaths; // links to the socket, beside the other locks
    std::vector<std::unique_ptr<QLockFile>> m_locks;
    std::vector<ino_t> m_lockInodes; // of each lock's file, to see it removed or replaced
    bool m_toldBind = false;
    qint64 m_runningProcess = 0;
    ListenerLimits m_limits;
    ListenerCounts m_counts;
    std::function<QString(const QByteArray&)> m_onRaise;
    int m_listener = -1;
    ino_t m_socketInode = 0; // of the socket file, so that only ours is removed
    QByteArray m_peek;       // what a new connection has sent already
    std::unique_ptr<QSocketNotifier> m_accepting;
    std::unique_ptr<QTimer> m_retry;
    std::unique_ptr<QTimer> m_watch;
    std::unique_ptr<QObject> m_connections; // parent of the connections held, oldest first
};

} // namespace ui
