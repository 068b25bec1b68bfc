#pragma once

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
    explicit FileError(const std::string& what, int code = 0, std::string reason = {})
        : std::runtime_error(what), m_code(code),
          m_reason(reason.empty() ? what : std::move(reason))
    {}

    int Code() const { return m_code; }
    const std::string& Reason() const { return m_reason; }

private:
    int m_code;
    std::string m_reason;
};

// The most a text file may hold; a larger one, or an endless stream, is "File too large".
inline constexpr std::uint64_t MaxTextFileBytes = std::uint64_t{256} << 20;

// Which files a read or a write accepts. The working files are regular files only: anything
// else (a pipe, a device) is an error at once, without blocking.
enum class FileKind {
    Any,
    RegularOnly,
};

// The text of a file in the program's format: an optional FF FE, then UTF-16 little-endian
// code units up to the first U+0000. A last odd byte is ignored. A pipe is read while it has
// a writer; a pipe without one reads as empty, never waited for.
Text ReadTextFile(const std::string& path, FileKind accept = FileKind::Any);

// The bytes of a file as they are, read as ReadTextFile reads (a pipe without a writer is
// empty, at most MaxTextFileBytes).
std::string ReadFileBytes(const std::string& path);

// Writes FF FE and the text's code units. A regular file is replaced atomically through a
// temporary file in its folder, keeping its permission bits; it is written in place when the
// folder takes no temporary file, when the old owner could not be kept, or when the file has
// several hard links. A symbolic link is written through, and a device or pipe is written
// directly. /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N write the open stream
// as it is, without truncating it.
void WriteTextFile(const std::string& path, TextView text, FileKind accept = FileKind::Any);

// Every lone CR and every lone LF becomes CR LF; CR LF stays.
Text NormaliseLineBreaks(TextView text);
// The same; a text that needs no change is handed back without a copy.
Text NormaliseLineBreaks(Text&& text);

} // namespace storage
