// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The floor of the program's start: a plain Qt program of the window's shape (a main window,
// a menu bar, four pages of a tab widget, a text editor on each), ending as soon as its window
// is on screen. "shown" on standard output marks that moment, as the start-up probe does.

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Hello"));
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Quit"), &application, &QCoreApplication::quit);
    window.menuBar()->addMenu(QStringLiteral("&Edit"))->addAction(QStringLiteral("&Copy"));
    auto* pages = new QTabWidget;
    for (const char* name : {"One", "Two", "Three", "Four"}) {
        pages->addTab(new QPlainTextEdit, QString::fromLatin1(name));
    }
    window.setCentralWidget(pages);
    window.resize(640, 480);
    window.show();
    QTimer::singleShot(0, &window, [] {
        std::puts("shown");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return QApplication::exec();
}
