// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLocalServer>
#include <QLockFile>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {

// One running copy of the program per working folder, known by its device and inode. The
// first copy holds a lock named after the folder in a folder of the user's own (the runtime
// folder, or the cache folder's kolkomet/) and listens on a local socket beside it; a later
// copy finds the lock taken, asks the first one through the socket to bring its window to the
// front, and ends. A lock left by a copy that crashed is taken over, also where its process
// number has gone to another process since: the copy holding a lock keeps it locked.
class SingleInstance
{
public:
    explicit SingleInstance(const std::string& folder);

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

    static constexpr int AnswerTimeoutMs = 3000;

private:
    enum class Lock {
        Taken,
        Held, // by a running copy
        CannotBeMade,
    };
    // Tries the lock base.lock, with its socket base.socket.
    Lock TakeLock(const QString& base);

    QString m_workingFolder; // with a trailing separator
    QString m_base;          // of the lock and the socket where they belong
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace ui
