// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/FileError.h"

#include <cstdint>
#include <memory>
#include <string>

namespace storage {

// Writes FF FE and the text's code units, so that a reader, a full disk or a crash finds
// either the old content or the whole new one:
// - a regular file is replaced through a new file in its folder that takes its place whole,
//   with its owner, permission bits and extended attributes (its access control list);
// - where it must stay the same file (other hard links, an owner or attributes a new file
//   cannot have, a folder that takes no new file) it is overwritten in place through a journal
//   of its old content in the user's data folder (else the runtime folder), which
//   RecoverInterruptedSaves puts back after a crash;
// - a path naming one of the program's own descriptors open for writing (standard output
//   however spelt, the file behind >> FILE) is written into that descriptor as it is;
// - a device or pipe is written directly.
// A symbolic link is written through, except another user's link in a sticky folder that
// anyone may write, which is "Permission denied".
void WriteTextFile(const std::string& path, TextView text, FileKind accept = FileKind::Any);

// A text file written piece by piece, as WriteTextFile writes it: nothing of the old file
// changes until Commit, and a writer destroyed without Commit leaves it as it was. Only the
// pieces in hand are kept in memory.
class TextFileWriter
{
public:
    explicit TextFileWriter(const std::string& path, FileKind accept = FileKind::Any);
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;
    ~TextFileWriter();

    void Append(TextView text);
    void Commit();

private:
    struct State;
    template <typename Piece>
    void Write(Piece write);

    std::unique_ptr<State> m_state;
};

} // namespace storage
