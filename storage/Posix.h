// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The file code's own helpers over the system calls; not part of the library's interface.

#include "engine/Text.h"
#include "storage/FileError.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace storage::posix {

// The system's text for an error number, without its final period.
std::string Reason(int error);

FileError OpenError(const std::string& path, int error);
FileError CreateError(const std::string& path, int error);
// "Cannot open file "…". Not a regular file", or "Cannot create file" for a write.
FileError NotRegularError(const std::string& path, bool forWriting);
// "Stream write error", with the error number of the write that failed (EIO when it set none)
// and its text as the reason.
FileError WriteError(int code = errno);

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int Get() const { return m_fd; }
    // Closes the file and reports whether everything written reached it.
    bool Close();

private:
    int m_fd;
};

// FNV-1a, 64 bits.
class Checksum
{
public:
    void Add(const char* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            m_value = (m_value ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ULL;
        }
    }
    std::uint64_t Value() const { return m_value; }

private:
    std::uint64_t m_value = 0xcbf29ce484222325ULL;
};

inline std::uint64_t ChecksumOf(const char* data, std::size_t size)
{
    Checksum sum;
    sum.Add(data, size);
    return sum.Value();
}

bool WriteAll(int fd, const char* data, std::size_t size);
// The text's code units, little-endian, at the file's offset.
bool WriteUnits(int fd, engine::TextView text);
// Copies size bytes of from, starting at offset, to to's own offset; says whether all went.
bool CopyBytes(int from, std::uint64_t offset, std::uint64_t size, int to);

std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// Gives a new file the extended attributes of the old one, its access control list among
// them, and drops those it got from its folder that the old one lacks; labels the system
// sets itself (security.*) are left to it. Says whether all went.
bool CopyAttributes(int from, int to);

// Flushes a folder's entries to the disk; a folder that cannot be opened is left alone. Says
// whether the flush that was tried went well.
bool SyncFolder(const std::string& folder);

} // namespace storage::posix
