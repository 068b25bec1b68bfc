// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLockFile>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace ui {

// How the running copy's listener spares its descriptors (see SingleInstance).
struct ListenerLimits
{
    int maxConnections = 32;
    int idleMs = 10000;
    int retryMs = 250;
    int watchMs = 5000; // how often it looks that its socket file is still there
    int headroom = 16;  // descriptors left free for the rest of the program
};

// One running copy of the program per working folder, known by its device and inode. The
// first copy holds a lock named after the folder in a folder of the user's own (the runtime
// folder, or the cache folder's kolkomet/) and listens on a local socket beside it; a later
// copy finds the lock taken, asks the first one through the socket to bring its window to the
// front, and ends. A lock left by a copy that crashed is taken over, also where its process
// number has gone to another process since: the copy holding a lock keeps it locked.
//
// The listener holds at most maxConnections connections at a time and ends one that sends no
// request within idleMs; the rest wait in the socket's queue. Where accepting fails for want
// of descriptors or memory, it pauses for retryMs and goes on: the socket stays in place, and
// the descriptors it leaves free stay free for saving the texts. A socket file that another
// program removes is made again within watchMs.
class SingleInstance
{
public:
    // What the listener has done so far.
    struct ListenerCounts
    {
        int accepted = 0;
        int pauses = 0;        // for want of descriptors, headroom or memory
        int waitsForSaves = 0; // while a save had the spare descriptors
        int open = 0;          // connections held now
    };

    explicit SingleInstance(const std::string& folder, ListenerLimits limits = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock; false when a running copy holds it. Where it cannot be made, a lock in the
    // working folder itself is taken instead, with a line on standard error; where neither can
    // be made, this copy counts as the only one, and says so.
    bool TryToBeTheOnlyOne();
    // Asks the copy holding the lock to show its window, handing it this start's launch token,
    // and waits for it to say it has, and on which display; nullopt when it does not answer
    // within AnswerTimeoutMs.
    std::optional<QString> RaiseTheRunningOne(const QByteArray& launchToken);
    // Listens for later copies; onRaise runs for each that asks, with its launch token, shows
    // the window and gives the display it is on, which is the answer.
    void Listen(std::function<QString(const QByteArray& launchToken)> onRaise);
    // The socket file that Listen made; empty before it, or where it could not listen.
    QString SocketPath() const { return m_listener >= 0 ? m_socketPath : QString(); }
    const ListenerCounts& Counts() const { return m_counts; }

    static constexpr int AnswerTimeoutMs = 3000;

private:
    enum class Lock {
        Taken,
        Held, // by a running copy
        CannotBeMade,
    };
    // Tries the lock base.lock, with its socket base.socket.
    Lock TakeLock(const QString& base);
    // Accepts what waits in the queue, up to the limit of connections.
    void AcceptPending();
    // Whether a connection may be taken and still leave the headroom free.
    bool RoomForAnother() const;
    void Serve(int fd);
    void AcceptAgain();
    // Makes the socket file and listens on it; false, with a line on standard error, where it
    // cannot.
    bool Bind();

    QString m_workingFolder; // with a trailing separator
    QString m_base;          // of the lock and the socket where they belong
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    ListenerLimits m_limits;
    ListenerCounts m_counts;
    std::function<QString(const QByteArray&)> m_onRaise;
    int m_listener = -1;
    ino_t m_socketInode = 0; // of the socket file, so that only ours is removed
    std::unique_ptr<QSocketNotifier> m_accepting;
    std::unique_ptr<QTimer> m_retry;
    std::unique_ptr<QTimer> m_watch;
    std::unique_ptr<QObject> m_connections; // parent of the connections being served
};

} // namespace ui
