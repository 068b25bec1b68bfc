// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Test functions whose outcome is known, chosen at build time; see CMakeLists.txt.

#include <QtTest>

class Probe : public QObject
{
    Q_OBJECT

private slots:
#ifdef PROBE_PASS
    void passes()
    {
        QCOMPARE(1 + 1, 2);
    }
#endif
#ifdef PROBE_FAIL
    void fails()
    {
        QFAIL("this function fails on purpose");
    }
#endif
#ifdef PROBE_SKIP
    void skips()
    {
        QSKIP("this function skips on purpose");
    }
    void skipsARow_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("one") << 1;
    }
    void skipsARow()
    {
        QSKIP("this row skips on purpose");
    }
#endif
};

QTEST_GUILESS_MAIN(Probe)
#include "QtProbe.moc"
