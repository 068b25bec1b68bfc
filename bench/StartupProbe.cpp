// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The program as it starts, ending as soon as its window is on screen: "shown" on standard
// output marks that moment for the start-up benchmark.

#include "ui/Startup.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    return ui::RunProgram(argc, argv, [](ui::TForm1&) {
        std::puts("shown");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}
