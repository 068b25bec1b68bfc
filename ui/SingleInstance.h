#pragma once

#include <QLocalServer>
#include <QLockFile>

#include <functional>
#include <memory>
#include <string>

namespace ui {

// One running copy of the program per working folder. The first copy holds a lock named after
// the folder and listens on a local socket beside it; a later copy finds the lock taken, asks
// the first one through the socket to bring its window to the front, and ends. A lock left by
// a copy that crashed is taken over.
class SingleInstance
{
public:
    explicit SingleInstance(const std::string& folder);

    // Takes the lock; false when a running copy holds it. Where no lock can be made at all
    // (no folder for it) this copy counts as the only one.
    bool TryToBeTheOnlyOne();
    // Asks the copy holding the lock to show its window; says whether it answered.
    bool RaiseTheRunningOne();
    // Listens for later copies; onRaise runs for each that asks.
    void Listen(std::function<void()> onRaise);

private:
    explicit SingleInstance(const QString& basePath);

    QString m_socketPath;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace ui
