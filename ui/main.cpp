// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Startup.h"

int main(int argc, char** argv)
{
    return ui::RunProgram(argc, argv);
}
