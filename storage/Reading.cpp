// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/Reading.h"

#include "engine/HugePages.h"
#include "engine/Text.h"
#include "storage/Posix.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace storage {

using namespace posix;

namespace {

// Reads into buffer until it is full or the end comes; a pipe without data is waited for,
// for at most silenceLimitMs at a time when that is not negative. Returns the bytes read.
std::size_t ReadUpTo(int fd, char* buffer, std::size_t size, const std::string& path = {},
                     int silenceLimitMs = -1)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno == EAGAIN) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, silenceLimitMs) == 0) {
                throw FileError("Cannot open file \"" + path + "\". Timed out", ETIMEDOUT,
                                "Timed out");
            }
        } else if (errno != EINTR) {
            throw FileError("Stream read error", errno);
        }
    }
    return done;
}

// Reads into text from its byte offset bytes, with room for units code units in all, and
// returns the bytes that read(where) put there. Where the library allows it the room is not
// filled first: the bytes come once, from the file. The text then ends at the last unit read
// into, an odd last byte with a zero beside it.
template <typename Read>
std::size_t ReadInto(Text& text, std::size_t units, std::size_t bytes, Read&& read)
{
#ifdef __cpp_lib_string_resize_and_overwrite
    std::size_t got = 0;
    std::exception_ptr error;
    text.resize_and_overwrite(units, [&](char16_t* data, std::size_t) noexcept {
        auto* const into = reinterpret_cast<char*>(data);
        try {
            got = read(into + bytes);
        } catch (...) {
            error = std::current_exception();
        }
        const std::size_t end = bytes + got;
        if (end % 2 != 0) {
            into[end] = 0;
        }
        return (end + 1) / 2;
    });
    if (error) {
        std::rethrow_exception(error);
    }
    return got;
#else
    text.resize(units);
    return read(reinterpret_cast<char*>(text.data()) + bytes);
#endif
}

// The code units of a file in the program's format, read straight into the text: an optional
// FF FE, then UTF-16 little-endian up to the first U+0000; a last odd byte is ignored. At most
// MaxTextFileBytes are read.
Text ReadText(const std::string& path, int fd, const struct stat& info, int silenceLimitMs,
              ReadStamp* stamp = nullptr)
{
    constexpr std::size_t Chunk = 1 << 20;
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > MaxTextFileBytes) {
        throw OpenError(path, EFBIG);
    }
    unsigned char head[2];
    if (const std::size_t got =
            ReadUpTo(fd, reinterpret_cast<char*>(head), 2, path, silenceLimitMs);
        got < 2) {
        if (stamp) {
            *stamp = {got, ChecksumOf(reinterpret_cast<const char*>(head), got), false, got == 0};
        }
        return {};
    }
    const bool marked = head[0] == 0xFF && head[1] == 0xFE;
    Text text;
    std::size_t bytes = 0; // read into the text so far
    if (!marked) {
        text.push_back(static_cast<char16_t>(head[0] | head[1] << 8));
        bytes = 2;
    }
    // A regular file is read in one go, with one unit to spare to see it has grown; a stream
    // in growing chunks.
    std::size_t want = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : Chunk;
    for (;;) {
        if (bytes > MaxTextFileBytes) {
            throw OpenError(path, EFBIG);
        }
        const std::size_t units = (bytes + want) / 2 + 1;
        if (units > text.capacity()) {
            // A quarter more at a time, moved into a text of just that room: a reserve on the
            // text itself would give it at least twice the room it had.
            Text grown;
            grown.reserve(std::max(units, text.capacity() + text.capacity() / 4));
            engine::AdviseHugePages(grown.data(), grown.capacity() * sizeof(char16_t));
            grown.append(text);
            text = std::move(grown);
        }
        const std::size_t room = units * 2 - bytes;
        const std::size_t got = ReadInto(text, units, bytes, [&](char* into) {
            return ReadUpTo(fd, into, room, path, silenceLimitMs);
        });
        bytes += got;
        if (got < room) {
            break;
        }
        want = std::max(want, Chunk);
    }
    if (bytes > MaxTextFileBytes) {
        throw OpenError(path, EFBIG);
    }
    if (stamp) {
        Checksum sum;
        sum.Add(reinterpret_cast<const char*>(head), marked ? 2 : 0);
        sum.Add(reinterpret_cast<const char*>(text.data()), bytes);
        *stamp = {bytes + (marked ? 2 : 0), sum.Value(), marked, bytes % 2 == 0};
    }
    text.resize(bytes / 2);
    if constexpr (std::endian::native != std::endian::little) {
        for (char16_t& unit : text) {
            unit = static_cast<char16_t>(unit << 8 | unit >> 8);
        }
        if (!marked) {
            text[0] = static_cast<char16_t>(head[0] | head[1] << 8);
        }
    }
    if (const auto nul = engine::FindUnit(text, u'\0'); nul != Text::npos) {
        text.resize(nul);
        if (stamp) {
            stamp->whole = false;
        }
    }
    return text;
}

// Opens a file to read without waiting for a pipe's writer, and checks what it is.
FileDescriptor OpenToRead(const std::string& path, FileKind accept, struct stat& info)
{
    // Without O_NONBLOCK, opening a pipe waits for a writer that may never come.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) {
        throw OpenError(path, errno);
    }
    if (::fstat(file.Get(), &info) != 0) {
        throw OpenError(path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw OpenError(path, EISDIR);
    }
    if (accept == FileKind::RegularOnly && !S_ISREG(info.st_mode)) {
        throw NotRegularError(path, false);
    }
    if (S_ISREG(info.st_mode)) {
        ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
    }
    return file;
}

// The bytes of an open stream up to its end, at most MaxTextFileBytes; name is what errors
// call it.
std::string ReadStreamBytes(const std::string& name, int fd)
{
    constexpr std::size_t Chunk = 1 << 20;
    std::string bytes;
    for (;;) {
        const std::size_t at = bytes.size();
        if (at > MaxTextFileBytes) {
            throw OpenError(name, EFBIG);
        }
        bytes.resize(at + Chunk);
        const std::size_t got = ReadUpTo(fd, bytes.data() + at, Chunk);
        bytes.resize(at + got);
        if (got < Chunk) {
            break;
        }
    }
    if (bytes.size() > MaxTextFileBytes) {
        throw OpenError(name, EFBIG);
    }
    return bytes;
}

} // namespace

Text ReadTextFile(const std::string& path, FileKind accept, int silenceLimitMs)
{
    struct stat info
    {};
    const FileDescriptor file = OpenToRead(path, accept, info);
    return ReadText(path, file.Get(), info, silenceLimitMs);
}

Text ReadTextFile(const std::string& path, FileKind accept, ReadStamp& stamp)
{
    struct stat info
    {};
    const FileDescriptor file = OpenToRead(path, accept, info);
    stamp = {};
    return ReadText(path, file.Get(), info, -1, &stamp);
}

std::optional<ReadStamp> StampOfFile(const std::string& path)
{
    try {
        struct stat info
        {};
        const FileDescriptor file = OpenToRead(path, FileKind::RegularOnly, info);
        // Read a piece at a time: the text itself is not wanted.
        std::vector<char> piece(std::size_t{1} << 16);
        Checksum sum;
        ReadStamp stamp;
        bool zeroUnit = false;
        for (;;) {
            const std::size_t got = ReadUpTo(file.Get(), piece.data(), piece.size(), path);
            if (stamp.size == 0 && got >= 2) {
                stamp.marked = piece[0] == '\xFF' && piece[1] == '\xFE';
            }
            // The pieces are of an even size, so each pair of bytes is one unit; FF FE is none.
            for (std::size_t i = stamp.size == 0 && stamp.marked ? 2 : 0; i + 1 < got; i += 2) {
                zeroUnit = zeroUnit || (piece[i] == 0 && piece[i + 1] == 0);
            }
            sum.Add(piece.data(), got);
            stamp.size += got;
            if (stamp.size > MaxTextFileBytes) {
                return std::nullopt;
            }
            if (got < piece.size()) {
                break;
            }
        }
        stamp.checksum = sum.Value();
        stamp.whole = !zeroUnit && stamp.size % 2 == 0;
        return stamp;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string ReadFileBytes(const std::string& path)
{
    struct stat info
    {};
    const FileDescriptor file = OpenToRead(path, FileKind::Any, info);
    return ReadStreamBytes(path, file.Get());
}

} // namespace storage
