// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What every part of the file code shares: its errors, its size limit, the kinds of file.

#include "engine/Text.h"

#include <cstdint>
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

} // namespace storage
