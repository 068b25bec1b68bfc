// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/FileError.h"

#include <cstdint>
#include <optional>
#include <string>

namespace storage {

// What a read saw of a file's bytes: their size and checksum, whether they begin with FF FE,
// and whether the text holds all the rest (no U+0000 ended it, no last odd byte was left).
struct ReadStamp
{
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    bool marked = false;
    bool whole = false;

    bool operator==(const ReadStamp&) const = default;
};

// The text of a file in the program's format: an optional FF FE, then UTF-16 little-endian
// code units up to the first U+0000. A last odd byte is ignored. A pipe is read while it has
// a writer; a pipe without one reads as empty, never waited for. A pipe whose writer stays
// silent for longer than silenceLimitMs (when it is not negative) is "Timed out".
Text ReadTextFile(const std::string& path, FileKind accept = FileKind::Any,
                  int silenceLimitMs = -1);
// The same, with the stamp of the bytes it read.
Text ReadTextFile(const std::string& path, FileKind accept, ReadStamp& stamp);
// The stamp a read of the regular file at path would give now; nullopt where it cannot be read.
std::optional<ReadStamp> StampOfFile(const std::string& path);

// The bytes of a file as they are, read as ReadTextFile reads (a pipe without a writer is
// empty, at most MaxTextFileBytes).
std::string ReadFileBytes(const std::string& path);

} // namespace storage
