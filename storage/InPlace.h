// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Overwriting a file where it is, so that a full disk or a crash still leaves its old content.

#include "engine/Text.h"

#include <cstdint>
#include <string>

namespace storage::posix {

// What an overwrite puts into the file: FF FE and then either the text's code units, or the
// bytes after the first two of another open file.
struct Content
{
    std::uint64_t size = 0; // bytes in all, FF FE included
    engine::TextView text;
    int fd = -1;
};

// Overwrites an existing regular file in place. Its old content is first copied, atomically,
// into the user's save-copies folder and the new size is reserved, so a full disk fails before
// a byte is lost. While the file is being written its first two bytes are 00 00, which reads
// as an empty text and tells a later start that the write was cut short; FF FE goes in last,
// then the copy is removed. A failed write puts the old content back.
void OverwriteInPlace(const std::string& shownPath, const std::string& target,
                      const Content& content);

} // namespace storage::posix
