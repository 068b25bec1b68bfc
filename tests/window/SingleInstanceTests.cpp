// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The running copy's socket: a request is answered; a line longer than any request ends its
// connection, and the listener goes on answering.

#include "../TempFolder.h"
#include "ui/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QTest>

#include <sys/stat.h>

class SingleInstanceTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ALineLongerThanAnyRequestEndsItsConnection();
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

QTEST_GUILESS_MAIN(SingleInstanceTests)
#include "SingleInstanceTests.moc"
