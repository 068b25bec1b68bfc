// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/Posix.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace storage::posix {

namespace {

constexpr const char* TemporaryMark = ".tmp-";

// Whether entry is a named temporary file ".NAME.tmp-PID-N" of name (of any name when name is
// empty), and of which process.
bool IsTemporaryOf(const std::string& entry, const std::string& name, pid_t* pid)
{
    const std::string_view mark = TemporaryMark;
    const std::size_t at = name.empty() ? entry.find(mark, 1) : name.size() + 1;
    if (entry.size() < 2 || entry[0] != '.' || at == std::string::npos ||
        entry.compare(1, name.size(), name) != 0 || entry.compare(at, mark.size(), mark) != 0) {
        return false;
    }
    const char* first = entry.data() + at + mark.size();
    const char* last = entry.data() + entry.size();
    const auto [stop, error] = std::from_chars(first, last, *pid);
    return error == std::errc() && stop != last && *stop == '-';
}

} // namespace

std::string Reason(int error)
{
    std::string reason = std::strerror(error);
    if (!reason.empty() && reason.back() == '.') {
        reason.pop_back();
    }
    return reason;
}

FileError OpenError(const std::string& path, int error)
{
    return FileError("Cannot open file \"" + path + "\". " + Reason(error), error, Reason(error));
}

FileError CreateError(const std::string& path, int error)
{
    return FileError("Cannot create file \"" + path + "\". " + Reason(error), error, Reason(error));
}

FileError WriteError(int code)
{
    const int error = code ? code : EIO;
    return FileError(StreamWriteError, error, Reason(error));
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool FileDescriptor::Close()
{
    const int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool WriteUnits(int fd, engine::TextView text)
{
    if constexpr (std::endian::native == std::endian::little) {
        return WriteAll(fd, reinterpret_cast<const char*>(text.data()), 2 * text.size());
    } else {
        constexpr std::size_t Block = 1 << 16;
        std::string bytes;
        for (std::size_t at = 0; at < text.size(); at += Block) {
            const engine::TextView part = text.substr(at, Block);
            bytes.resize(2 * part.size());
            for (std::size_t i = 0; i < part.size(); ++i) {
                bytes[2 * i] = static_cast<char>(part[i] & 0xFF);
                bytes[2 * i + 1] = static_cast<char>(part[i] >> 8);
            }
            if (!WriteAll(fd, bytes.data(), bytes.size())) {
                return false;
            }
        }
        return true;
    }
}

bool CopyBytes(int from, std::uint64_t offset, std::uint64_t size, int to)
{
    constexpr std::size_t Block = 1 << 20;
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, Block)));
    while (size > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, Block));
        const ssize_t got = ::pread(from, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO; // the source is shorter than it was
            }
            return false;
        }
        if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::uint64_t>(got);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

bool MakeFolders(const std::string& folder)
{
    std::string path;
    std::size_t from = 0;
    while (from < folder.size()) {
        const std::size_t slash = folder.find('/', from + 1);
        path = folder.substr(0, slash == std::string::npos ? folder.size() : slash);
        from = slash == std::string::npos ? folder.size() : slash;
        if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat info
    {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        if (IsTemporaryOf(entry->d_name, name, &pid) && pid != ::getpid() && ::kill(pid, 0) != 0 &&
            errno == ESRCH) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

std::optional<TemporaryFile> TemporaryFile::Create(const std::string& target, mode_t mode)
{
    TemporaryFile file(target);
    RemoveStaleTemporaries(file.m_folder, file.m_name);
    // The unnamed file is named later through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        file.m_fd = ::open(file.m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (file.m_fd >= 0) {
            return file;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.m_path = file.NamedPath();
        file.m_fd = ::open(file.m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (file.m_fd >= 0) {
            return file;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    file.m_path.clear();
    return std::nullopt;
}

TemporaryFile::TemporaryFile(const std::string& target)
    : m_target(target), m_folder(FolderOf(target)), m_name(NameOf(target))
{}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_folder(std::move(other.m_folder)),
      m_name(std::move(other.m_name)), m_path(std::exchange(other.m_path, {})),
      m_fd(std::exchange(other.m_fd, -1))
{}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    TemporaryFile taken(std::move(other));
    std::swap(m_target, taken.m_target);
    std::swap(m_folder, taken.m_folder);
    std::swap(m_name, taken.m_name);
    std::swap(m_path, taken.m_path);
    std::swap(m_fd, taken.m_fd);
    return *this;
}

TemporaryFile::~TemporaryFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
}

TemporaryFile::Outcome TemporaryFile::Commit()
{
    if (::fsync(m_fd) != 0) {
        return Outcome::WriteFailed;
    }
    if (m_path.empty()) {
        // Unnamed: give it a name of its own first, then rename that over the target.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::string named = NamedPath();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_path = named;
            } else if (errno != EEXIST) {
                return Outcome::NotPlaced;
            }
        }
        if (m_path.empty()) {
            return Outcome::NotPlaced;
        }
    }
    if (::rename(m_path.c_str(), m_target.c_str()) != 0) {
        return Outcome::NotPlaced;
    }
    m_path.clear();
    // Written and flushed already; a failing close still says the file may not be whole.
    const int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0 ? Outcome::Committed : Outcome::WriteFailed;
}

// A hidden name beside the target, new for every call: ".NAME.tmp-PID-N".
std::string TemporaryFile::NamedPath() const
{
    static unsigned counter = 0;
    return m_folder + "/." + m_name + TemporaryMark + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

bool SyncFolder(const std::string& folder)
{
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.Get() < 0 || ::fsync(dir.Get()) == 0;
}

} // namespace storage::posix
