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
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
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
    std::unique_ptr<ScopedEnvironment> cache;
    std::unique_ptr<ui::SingleInstance> instance;

    explicit Listening(ui::ListenerLimits limits = {})
    {
        const QString folder = QString::fromStdString(root / "run");
        QDir().mkpath(folder);
        ::chmod(folder.toLocal8Bit().constData(), 0700);
        runtime = std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR",
                                                      folder.toLocal8Bit().constData());
        cache = std::make_unique<ScopedEnvironment>("XDG_CACHE_HOME", (root / "cache").c_str());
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
    void ConnectionsThatSayNothingDoNotHoldUpAStart();
    void OneCopyPerFolderHoweverItIsReachedOrMade();
    void LocksAndSocketsRemovedOrReplacedAreMadeAgain();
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
    const QStringList sockets =
        QDir(runtime).entryList({QStringLiteral("*.socket")}, QDir::System | QDir::NoSymLinks);
    QCOMPARE(sockets.size(), 1);
    const QString path = runtime + u'/' + sockets.front();

    // The rows: what a client sends, and what it is answered. Each connection gets one answer,
    // to its first line; one that sends more than a request may hold before a line break is
    // refused in words.
    const QByteArray refused = "refused request longer than " +
                               QByteArray::number(ui::SingleInstance::MaxRequestBytes) + " bytes\n";
    const struct
    {
        const char* name;
        QByteArray sent;
        QByteArray answer;
    } cases[] = {
        {"a request", "raise token\n", "shown :0\n"},
        {"an 8 KB launch token", "raise " + QByteArray(8 << 10, 't') + "\n", "shown :0\n"},
        {"a launch token as long as the system allows",
         "raise " + QByteArray(128 << 10, 't') + "\n", "shown :0\n"},
        {"a megabyte without a line break", QByteArray(1 << 20, 'x'), refused},
        {"a request after it", "raise token\n", "shown :0\n"},
        {"a megabyte of requests", QByteArray("raise token\n").repeated(1 << 16), "shown :0\n"},
        {"something else", "hello\n", "refused unknown request\n"},
        {"a request after them", "raise token\n", "shown :0\n"},
    };
    for (const auto& row : cases) {
        QLocalSocket client;
        client.connectToServer(path);
        QVERIFY2(client.waitForConnected(5000), row.name);
        client.write(row.sent);
        QTRY_VERIFY2(client.canReadLine(), row.name);
        QCOMPARE(client.readLine(), row.answer);
        QTRY_VERIFY2(client.state() == QLocalSocket::UnconnectedState, row.name);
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
        // With descriptors again it takes the whole queue, holding at most eight: those held
        // longest, which asked nothing, make room for the later ones.
        QTRY_COMPARE(counts.accepted, 20);
    }
    QCOMPARE(counts.open, 8);
    QCOMPARE(counts.dropped, 12);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (i < 12) {
            QTRY_COMPARE(clients[i].Received(), QByteArray("closed"));
        } else {
            QCOMPARE(::send(clients[i].fd, "raise t\n", 8, MSG_NOSIGNAL), ssize_t(8));
            QTRY_COMPARE(clients[i].Received(), QByteArray("shown :0\n"));
        }
        ::close(std::exchange(clients[i].fd, -1));
    }
    QTRY_COMPARE(counts.open, 0);
    RawClient later(listening.instance->SocketPath());
    QCOMPARE(::send(later.fd, "raise t\n", 8, MSG_NOSIGNAL), ssize_t(8));
    QTRY_COMPARE(later.Received(), QByteArray("shown :0\n"));
}

void SingleInstanceTests::AConnectionThatAsksNothingIsEndedInTime()
{
    Listening listening({/*maxConnections=*/8, /*idleMs=*/50, /*retryMs=*/10});
    RawClient silent(listening.instance->SocketPath());
    QTRY_COMPARE(silent.Received(), QByteArray("closed"));
    QCOMPARE(listening.instance->Counts().accepted, 1);
    QCOMPARE(listening.instance->Counts().dropped, 0);
}

// Thousands of connections from another program that hold on and say nothing, filling the
// socket's queue: a start behind them is answered all the same, long before they would end one
// by one.
void SingleInstanceTests::ConnectionsThatSayNothingDoNotHoldUpAStart()
{
    Listening listening({/*maxConnections=*/32, /*idleMs=*/600000});
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t flood = std::min<rlim_t>(4500, files.rlim_max > 64 ? files.rlim_max - 64 : 0);
    if (flood < 1000) {
        QSKIP("the hard limit of open files leaves too few for a flood");
    }
    int ready[2];
    QCOMPARE(::pipe2(ready, O_CLOEXEC), 0);
    const QByteArray path = listening.instance->SocketPath().toLocal8Bit();
    const pid_t flooder = ::fork();
    if (flooder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        rlimit more = files;
        more.rlim_cur = more.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &more);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        int held = 0;
        for (rlim_t i = 0; i < flood; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                ++held;
            } else {
                ::close(fd);
            }
        }
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &held, sizeof held);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    int held = 0;
    QCOMPARE(::read(ready[0], &held, sizeof held), ssize_t(sizeof held));
    ::close(ready[0]);
    QVERIFY2(held >= 1000, qPrintable(QString::number(held)));

    QLocalSocket start;
    start.connectToServer(listening.instance->SocketPath());
    QTRY_VERIFY_WITH_TIMEOUT(start.state() == QLocalSocket::ConnectedState, 60000);
    start.write("raise token\n");
    QTRY_VERIFY_WITH_TIMEOUT(start.canReadLine(), 60000);
    QCOMPARE(start.readLine(), QByteArray("shown :0\n"));
    ::kill(flooder, SIGKILL);
    ::waitpid(flooder, nullptr, 0);
    QVERIFY(listening.instance->Counts().dropped >= held - 32);
}

// Two starts on one working folder never both run: whether the folder was there at the first
// start or made by it, reached through a link, or removed and made again between them.
void SingleInstanceTests::OneCopyPerFolderHoweverItIsReachedOrMade()
{
    namespace fs = std::filesystem;
    const struct
    {
        const char* name;
        const char* first;  // the working folder of the first start, under the root
        const char* second; // and of the second
        void (*between)(const fs::path& root);
        bool bothRun;
        bool secondHasNoRuntimeFolder = false;
    } cases[] = {
        {"the folder is there", "work/", "work/", nullptr, false},
        {"the first start makes the folder", "data/kolkomet/", "data/kolkomet/", nullptr, false},
        {"the second reaches it through a link", "work/", "link/",
         [](const fs::path& root) { fs::create_directory_symlink(root / "work", root / "link"); },
         false},
        {"the folder is removed and made again", "work/", "work/",
         [](const fs::path& root) {
             fs::remove_all(root / "work");
             fs::create_directory(root / "work");
         },
         false},
        {"the folder is moved and another made in its place", "work/", "work/",
         [](const fs::path& root) {
             fs::rename(root / "work", root / "moved");
             fs::create_directory(root / "work");
         },
         false},
        {"the second start has no runtime folder", "work/", "work/", nullptr, false, true},
        {"the lock folders are cleaned out between the starts", "work/", "work/",
         [](const fs::path& root) {
             fs::remove_all(root / "run");
             fs::remove_all(root / "cache");
             fs::create_directory(root / "run");
             fs::permissions(root / "run", fs::perms::owner_all);
         },
         false},
        {"the first start cannot make the folder", "file/kolkomet/", "file/kolkomet/",
         [](const fs::path& root) {
             fs::remove(root / "file");
             fs::create_directories(root / "file/kolkomet");
         },
         false},
        {"another folder", "work/", "other/",
         [](const fs::path& root) { fs::create_directory(root / "other"); }, true},
    };
    for (const auto& c : cases) {
        TempFolder root;
        const QString runtime = QString::fromStdString(root / "run");
        QDir().mkpath(runtime);
        ::chmod(runtime.toLocal8Bit().constData(), 0700);
        std::optional<ScopedEnvironment> runtimeFolder;
        runtimeFolder.emplace("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData());
        ScopedEnvironment cacheFolder("XDG_CACHE_HOME", (root / "cache").c_str());
        if (std::string(c.first) == "work/") {
            fs::create_directory(root / "work");
        }
        if (std::string(c.first) == "file/kolkomet/") {
            WriteBytes(root / "file", "a file where the folder would be");
        }
        ui::SingleInstance first(root / c.first);
        QVERIFY2(first.TryToBeTheOnlyOne(), c.name);
        first.Listen([](const QByteArray&) { return QStringLiteral(":0"); });
        QVERIFY2(fs::is_directory(root / c.first) == (std::string(c.first) != "file/kolkomet/"),
                 c.name);
        if (c.between) {
            c.between(fs::path(root.Path()));
        }
        if (c.secondHasNoRuntimeFolder) {
            runtimeFolder.reset();
            runtimeFolder.emplace("XDG_RUNTIME_DIR", nullptr);
        }
        ui::SingleInstance second(root / c.second);
        QCOMPARE(second.TryToBeTheOnlyOne(), c.bothRun);
        if (!c.bothRun) {
            QCOMPARE(second.RunningProcess(), qint64(::getpid()));
            QVERIFY2(second.LockFiles().isEmpty(), c.name); // it let go of what it took
        }
    }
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

// Whatever another program does to the running copy's lock files, socket and links (removes
// them with their folder, puts a file, a link or a pipe in their place), they are made again,
// and a later start still finds the copy and is answered.
void SingleInstanceTests::LocksAndSocketsRemovedOrReplacedAreMadeAgain()
{
    namespace fs = std::filesystem;
    const struct
    {
        const char* name;
        void (*attack)(const fs::path& root, const fs::path& socket);
    } cases[] = {
        {"every file of the lock folders removed",
         [](const fs::path& root, const fs::path&) {
             for (const char* folder : {"run", "cache/kolkomet"}) {
                 for (const auto& entry : fs::directory_iterator(root / folder)) {
                     fs::remove(entry.path());
                 }
             }
         }},
        {"the cache folder removed",
         [](const fs::path& root, const fs::path&) { fs::remove_all(root / "cache"); }},
        {"a file in the socket's place",
         [](const fs::path&, const fs::path& socket) {
             fs::remove(socket);
             WriteBytes(socket, "not a socket");
         }},
        {"a link to elsewhere in the socket's place",
         [](const fs::path& root, const fs::path& socket) {
             fs::remove(socket);
             fs::create_symlink(root / "nowhere", socket);
         }},
        {"a pipe in the socket's place",
         [](const fs::path&, const fs::path& socket) {
             fs::remove(socket);
             ::mkfifo(socket.c_str(), 0600);
         }},
    };
    for (const auto& c : cases) {
        Listening listening({/*maxConnections=*/8, /*idleMs=*/600000, /*retryMs=*/10,
                             /*watchMs=*/10});
        QVERIFY2(listening.SocketIsThere(), c.name);
        c.attack(fs::path(listening.root.Path()), listening.instance->SocketPath().toStdString());
        QTRY_VERIFY2(listening.SocketIsThere(), c.name);
        // Every lock this copy took is its own again.
        QTRY_VERIFY2(listening.instance->LockFiles().size() == 5, c.name);
        QTRY_VERIFY2(
            [&] {
                ui::SingleInstance later(listening.root / "work/");
                return !later.TryToBeTheOnlyOne();
            }(),
            c.name);
        RawClient client(listening.instance->SocketPath());
        QCOMPARE(::send(client.fd, "raise t\n", 8, MSG_NOSIGNAL), ssize_t(8));
        QTRY_COMPARE(client.Received(), QByteArray("shown :0\n"));
        // Each other lock's socket name leads to it as well.
        for (const QString& lock : listening.instance->LockFiles()) {
            const QString socket = lock.chopped(5) + QStringLiteral(".socket");
            QTRY_VERIFY2(fs::exists(socket.toStdString()), qPrintable(socket));
            RawClient through(socket);
            QCOMPARE(::send(through.fd, "raise t\n", 8, MSG_NOSIGNAL), ssize_t(8));
            QTRY_COMPARE(through.Received(), QByteArray("shown :0\n"));
        }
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
