// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/Text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace storage {

using engine::Text;
using engine::TextView;

// A file that could not be opened, created, read or written; the text names the file and why.
// The code is the system's error number, or 0; the reason is the why alone.
class FileError : public std::runtime_error
{
public:
    explicit FileError(const std::string& what, int code = 0, const std::string& reason = {})
        : std::runtime_error(what), m_code(code), m_reason(reason.empty() ? what : reason)
    {}

    int Code() const { return m_code; }
    const std::string& Reason() const { return m_reason; }

private:
    int m_code;
    std::string m_reason;
};

// The error of a write that failed once the file was open; its code is the write's errno.
inline constexpr const char* StreamWriteError = "Stream write error";

// The most a text file may hold; a larger one, or an endless stream, is "File too large".
inline constexpr std::uint64_t MaxTextFileBytes = std::uint64_t{256} << 20;

// Which files a read or a write accepts. The working files are regular files only: anything
// else (a pipe, a device) is an error at once, without blocking.
enum class FileKind {
    Any,
    RegularOnly,
};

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

// Puts back the old content of every file whose overwrite in place a crash cut short, with a
// line on standard error for each; entries of writes that ended are removed, and those whose
// file is not there or holds another program's text are kept, with a line the first time.
void RecoverInterruptedSaves();

// Removes what a save of path left beside it when its process died just before putting the
// new file in place (a hidden ".NAME.tmp-PID-N"); a later save of path does it too.
void RemoveStaleTemporaries(const std::string& path);

} // namespace storage
