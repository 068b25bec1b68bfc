// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/WorkingFiles.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

inline constexpr int ExitReply = 0;
inline constexpr int ExitMessage = 1;
inline constexpr int ExitError = 2;

// What the tool says, with ExitError, when it has not the memory the texts need.
inline constexpr char OutOfMemoryMessage[] =
    "kolkomet-cli: Out of memory: these texts need more than this process may have\n";

// Runs kolkomet-cli with the arguments after the program name. Working files come from
// folders unless --folder names one; a file of "-" is read from in. Returns the exit status.
int RunCli(const std::vector<std::string>& arguments, const storage::WorkingFolders& folders,
           std::istream& in, std::ostream& out, std::ostream& err);
// The same with nothing on standard input.
int RunCli(const std::vector<std::string>& arguments, const storage::WorkingFolders& folders,
           std::ostream& out, std::ostream& err);

} // namespace cli
