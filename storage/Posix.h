// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The file code's own helpers over the system calls; not part of the library's interface.

#include "engine/Text.h"
#include "storage/TextFile.h"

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

// Makes a folder and any missing parents, each new one with mode 0700; says whether it is
// there now.
bool MakeFolders(const std::string& folder);

// Removes the named temporary files of a file name in folder (of every name when name is
// empty) that a process no longer running left behind: a crash between naming the new file
// and putting it in place.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name);

// A new file in a folder, removed unless Commit gives it the target's name. Where the
// filesystem allows it the file has no name until then, so a crash leaves nothing behind;
// otherwise it is a hidden named file beside the target, which a later save removes when the
// process that made it is gone. It is open for reading too, so what was written can be copied
// elsewhere.
class TemporaryFile
{
public:
    // Gives nullopt, with errno set, when the folder takes no new file.
    static std::optional<TemporaryFile> Create(const std::string& target, mode_t mode);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    ~TemporaryFile();

    int Fd() const { return m_fd; }

    enum class Outcome {
        Committed,
        WriteFailed, // the new content did not reach the disk
        NotPlaced,   // it did, but could not take the target's place; the file is still open
    };

    // Flushes the file to the disk and puts it in the target's place; errno says why not.
    Outcome Commit();

private:
    explicit TemporaryFile(const std::string& target);
    std::string NamedPath() const;

    std::string m_target;
    std::string m_folder;
    std::string m_name;
    std::string m_path; // empty while the file has no name
    int m_fd = -1;
};

// Flushes a folder's entries to the disk; a folder that cannot be opened is left alone. Says
// whether the flush that was tried went well.
bool SyncFolder(const std::string& folder);

} // namespace storage::posix
