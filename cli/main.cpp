// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/CliTool.h"
#include "storage/TemporaryFile.h"
#include "storage/TextFile.h"
#include "storage/WorkingFiles.h"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
    // Even the streams' buffers may be more than the process may have.
    try {
        std::ios::sync_with_stdio(false);
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        storage::SweepEachFolderOnce();
        storage::RecoverInterruptedSaves();
        return cli::RunCli(arguments, storage::FindWorkingFolders(KOLKOMET_INSTALL_BINDIR),
                           std::cin, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        std::fputs(cli::OutOfMemoryMessage, stderr);
        return cli::ExitError;
    }
}
