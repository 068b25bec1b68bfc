// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The running copy's socket: a request is answered; more bytes than a request holds, in one
// line or in many, end its connection, and the listener goes on answering. Out of descriptors
// it pauses and goes on, with its socket in place, leaving some to the rest of the program; it
// holds a limited number of connections, and ends one that asks nothing in time. A socket
// file removed is made again.

#include "../TempFolder.h"
#include "storage/WorkingFiles.h"
#include "ui/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A listener on a folder of its own, with a runtime folder of its own.
struct Listening
{
    TempFolder root;
    std::unique_ptr<ScopedEnvironment> runtime;
    std::unique_ptr<ui::SingleInstance> instance;

    explicit Listening(ui::ListenerLimits limits = {})
    {
        const QString folder = QString::fromStdString(root / "run");
        QDir().mkpath(folder);
        ::chmod(folder.toLocal8Bit().constData(), 0700);
        runtime = std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR",
                                                      folder.toLocal8Bit().constData());
        QDir().mkpath(QString::fromStdString(root / "work"));
        instance = std::make_unique<ui::SingleInstance>(root / "work/", limits);
        if (instance->TryToBeTheOnlyOne()) {
            instance->Listen([](const QByteArray&) { return QStringLiteral(":0"); });
        }
    }

    bool SocketIsThere() const
    {
        struct stat info
        {};
        return !instance->SocketPath().isEmpty() &&
               ::lstat(instance->SocketPath().toLocal8Bit().constData(), &info) == 0 &&
               S_ISSOCK(info.st_mode);
    }
};

// A connection made with the system calls alone, so that the test knows each descriptor.
struct RawClient
{
    int fd = -1;

    explicit RawClient(const QString& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(std::exchange(fd, -1));
        }
    }
    RawClient(RawClient&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    ~RawClient()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // What has come back so far, without waiting; "closed" once the other end has gone.
    QByteArray Received() const
    {
        char bytes[256];
        const ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_PEEK);
        if (got == 0) {
            return "closed";
        }
        return got > 0 ? QByteArray(bytes, static_cast<int>(got)) : QByteArray();
    }
};

} // namespace

class SingleInstanceTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ALineLongerThanAnyRequestEndsItsConnection();
    void OutOfDescriptorsAcceptingPausesAndTheSocketStays();
    void AConnectionThatAsksNothingIsEndedInTime();
    void ARemovedSocketFileIsMadeAgain();
    void NoConnectionIsTakenWhileASaveHasTheSpares();
};

void SingleInstanceTests::ALineLongerThanAnyRequestEndsItsConnection()
{
    TempFolder root;
    const QString runtime = QString::fromStdString(root / "run");
    QDir().mkpath(runtime);
    ::chmod(runtime.toLocal8Bit().constData(), 0700);
    ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData());
    QDir().mkpath(QString::fromStdString(root / "work"));
    ui::SingleInstance instance(root / "work/");
    QVERIFY(instance.TryToBeTheOnlyOne());
    instance.Listen([](const QByteArray&) { return QStringLiteral(":0"); });
    const QStringList sockets = QDir(runtime).entryList({QStringLiteral("*.socket")}, QDir::System);
    QCOMPARE(sockets.size(), 1);
    const QString path = runtime + u'/' + sockets.front();

    // The rows: what a client sends, and whether the connection is ended without an answer.
    const struct
    {
        const char* name;
        QByteArray sent;
        bool ended;
    } cases[] = {
        {"a request", "raise token\n", false},
        {"a megabyte without a line break", QByteArray(1 << 20, 'x'), true},
        {"a request after it", "raise token\n", false},
        {"a megabyte of requests", QByteArray("raise token\n").repeated(1 << 16), true},
        {"a request after them", "raise token\n", false},
    };
    for (const auto& row : cases) {
        QLocalSocket client;
        client.connectToServer(path);
        QVERIFY2(client.waitForConnected(5000), row.name);
        client.write(row.sent);
        if (row.ended) {
            QTRY_VERIFY2(client.state() == QLocalSocket::UnconnectedState, row.name);
        } else {
            QTRY_VERIFY2(client.canReadLine(), row.name);
            QCOMPARE(client.readLine(), QByteArray("shown :0\n"));
        }
    }
}

void SingleInstanceTests::OutOfDescriptorsAcceptingPausesAndTheSocketStays()
{
    Listening listening({/*maxConnections=*/8, /*idleMs=*/600000, /*retryMs=*/10, /*watchMs=*/5000,
                         /*headroom=*/2});
    QVERIFY(listening.SocketIsThere());
    // Twenty connections wait in the queue before the listener has taken any of them.
    std::vector<RawClient> clients;
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back(listening.instance->SocketPath());
        QVERIFY(clients.back().fd >= 0);
    }
    const ui::SingleInstance::ListenerCounts& counts = listening.instance->Counts();
    {
        TakenDescriptors taken(3);
        QTRY_VERIFY(counts.pauses >= 2); // it went on trying, and found none free each time
        QCOMPARE(counts.accepted, 1);    // of the three free, two are left to the rest
        QVERIFY(listening.SocketIsThere());
        taken.GiveBack();
        // With descriptors again it takes the queue up to its limit of connections.
        QTRY_COMPARE(counts.accepted, 8);
    }
    QCOMPARE(counts.open, 8);
    for (RawClient& client : clients) {
        QCOMPARE(::send(client.fd, "raise t\n", 8, MSG_NOSIGNAL), ssize_t(8));
    }
    // Each answered connection that ends makes room for one that waits.
    for (RawClient& client : clients) {
        QTRY_COMPARE(client.Received(), QByteArray("shown :0\n"));
        ::close(std::exchange(client.fd, -1));
    }
    QTRY_COMPARE(counts.accepted, 20);
    QTRY_COMPARE(counts.open, 0);
    RawClient later(listening.instance->SocketPath());
    QCOMPARE(::send(later.fd, "raise t\n", 8, MSG_NOSIGNAL), ssize_t(8));
    QTRY_COMPARE(later.Received(), QByteArray("shown :0\n"));
}

void SingleInstanceTests::AConnectionThatAsksNothingIsEndedInTime()
{
    Listening listening({/*maxConnections=*/1, /*idleMs=*/50, /*retryMs=*/10});
    RawClient silent(listening.instance->SocketPath());
    RawClient asking(listening.instance->SocketPath());
    QCOMPARE(::send(asking.fd, "raise t\n", 8, MSG_NOSIGNAL), ssize_t(8));
    // The one connection the listener holds asks nothing: it ends, and the next is answered.
    QTRY_COMPARE(silent.Received(), QByteArray("closed"));
    QTRY_COMPARE(asking.Received(), QByteArray("shown :0\n"));
    QCOMPARE(listening.instance->Counts().accepted, 2);
}

void SingleInstanceTests::ARemovedSocketFileIsMadeAgain()
{
    Listening listening({/*maxConnections=*/8, /*idleMs=*/600000, /*retryMs=*/10,
                         /*watchMs=*/10});
    QVERIFY(listening.SocketIsThere());
    RawClient before(listening.instance->SocketPath());
    QCOMPARE(::unlink(listening.instance->SocketPath().toLocal8Bit().constData()), 0);
    QTRY_VERIFY(listening.SocketIsThere());
    // The connection made before goes on, and a later one is answered.
    RawClient later(listening.instance->SocketPath());
    for (RawClient* client : {&before, &later}) {
        QCOMPARE(::send(client->fd, "raise t\n", 8, MSG_NOSIGNAL), ssize_t(8));
        QTRY_COMPARE(client->Received(), QByteArray("shown :0\n"));
    }
}

// The descriptors a save frees for itself are not taken by connections meanwhile.
void SingleInstanceTests::NoConnectionIsTakenWhileASaveHasTheSpares()
{
    Listening listening({/*maxConnections=*/8, /*idleMs=*/600000, /*retryMs=*/10});
    storage::SpareDescriptors spares(4);
    std::optional<storage::SpareDescriptors::Released> saving;
    saving.emplace(spares);
    RawClient client(listening.instance->SocketPath());
    QCOMPARE(::send(client.fd, "raise t\n", 8, MSG_NOSIGNAL), ssize_t(8));
    const ui::SingleInstance::ListenerCounts& counts = listening.instance->Counts();
    QTRY_VERIFY(counts.waitsForSaves >= 2);
    QCOMPARE(counts.accepted, 0);
    saving.reset();
    QTRY_COMPARE(client.Received(), QByteArray("shown :0\n"));
    QCOMPARE(counts.accepted, 1);
}
QTEST_GUILESS_MAIN(SingleInstanceTests)
#include "SingleInstanceTests.moc"
