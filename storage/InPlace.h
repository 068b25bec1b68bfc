// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Overwriting a file where it is, so that a full disk or a crash still leaves its old content,
// and putting back what a crash cut short.

#include "engine/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace storage {

class TemporaryFile;

// Puts back the old content of every file whose overwrite in place a crash cut short, with a
// line on standard error for each; entries of writes that ended are removed, and those whose
// file is not there or holds another program's text are kept, with a line the first time.
void RecoverInterruptedSaves();

} // namespace storage

// The file code's own use of it.
namespace storage::inplace {

// What an overwrite puts into the file: FF FE and then either the text's code units, or the
// bytes after the first two of another open file.
struct Content
{
    std::uint64_t size = 0; // bytes in all, FF FE included
    engine::TextView text;
    int fd = -1;
};

// Overwrites an existing regular file in place through a journal entry that keeps its old
// content (InPlace.cpp tells the protocol), with the new size reserved first, so that a full
// disk fails before a byte is lost and a crash is undone by RecoverInterruptedSaves. A failed
// write puts the old content back.
void OverwriteInPlace(const std::string& shownPath, const std::string& target,
                      const Content& content);

// A new unnamed file of the user's own for a text on its way to an overwrite in place: in the
// temporary folder, else in a journal folder. next is where MoveNewText goes on from.
TemporaryFile NewTextFile(const std::string& shownPath, std::size_t& next);

// Moves the first size bytes of a new text's file into a file in the next folder that takes
// them, when its own folder is full; false, with errno as it was, when none does.
bool MoveNewText(TemporaryFile& file, std::uint64_t size, std::size_t& next);

} // namespace storage::inplace
