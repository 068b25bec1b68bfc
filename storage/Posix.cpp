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
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace storage::posix {

// Trims a final period so that callers can place the text after their own ". " without doubling
// it.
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
    // The path goes in the message, and the error's text is given twice: once in the message and
    // once as the reason.
    return FileError("Cannot open file \"" + path + "\". " + Reason(error), error, Reason(error));
}

FileError CreateError(const std::string& path, int error)
{
    return FileError("Cannot create file \"" + path + "\". " + Reason(error), error, Reason(error));
}

// EINVAL is the error number that goes with this message.
FileError NotRegularError(const std::string& path, bool forWriting)
{
    return FileError(std::string(forWriting ? "Cannot create file \"" : "Cannot open file \"") +
                         path + "\". Not a regular file",
                     EINVAL, "Not a regular file");
}

FileError WriteError(int code)
{
    // A code of 0 becomes EIO, so the error always carries a nonzero number.
    const int error = code ? code : EIO;
    return FileError(StreamWriteError, error, Reason(error));
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this check a self-move would close the descriptor and then keep its number.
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
    // The descriptor is taken out before closing, so the destructor never closes it a second time,
    // even when this close fails.
    const int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    // Loops because a write may take fewer bytes than asked; an interrupted write is tried again.
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write of 0 bytes sets errno to EIO, so a false return always comes with an error
            // number.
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
    // On a little-endian host the units' memory already holds the file's bytes, so it is written
    // as it is.
    if constexpr (std::endian::native == std::endian::little) {
        return WriteAll(fd, reinterpret_cast<const char*>(text.data()), 2 * text.size());
    } else {
        // Otherwise the bytes are built 65536 units at a time, low byte first; for example U+20AC
        // becomes AC 20.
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
    // The buffer is at most 1 MiB, and a smaller copy allocates only its own size.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, Block)));
    while (size > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, Block));
        // pread reads at an explicit offset, so from's own file offset does not move, while writes
        // go to to's current offset.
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
    // For example, "/a/b" gives "/a", "/b" gives "/" and "b" gives ".".
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    return path.substr(path.rfind('/') + 1);
}

namespace {

// Fills into with what read(buffer, size) gives, asking first for the size, as the attribute
// calls do (size 0 asks), again when it grew in between; false, with errno, when it fails.
template <typename Read>
bool ReadSized(std::vector<char>& into, Read read)
{
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            return false;
        }
        into.resize(static_cast<std::size_t>(size));
        // A size of 0 skips the second call. ERANGE means the value grew between the two calls, so
        // the loop asks for the size again.
        const ssize_t got = size == 0 ? 0 : read(into.data(), into.size());
        if (got >= 0) {
            into.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
}

// The names of a file's extended attributes; nullopt when they cannot be listed.
std::optional<std::vector<std::string>> AttributeNames(int fd)
{
    std::vector<char> list;
    if (!ReadSized(list,
                   [fd](char* data, std::size_t size) { return ::flistxattr(fd, data, size); })) {
        // A file system without attribute support counts as having no attributes, not as a
        // failure.
        if (errno == ENOTSUP) {
            return std::vector<std::string>{};
        }
        return std::nullopt;
    }
    std::vector<std::string> names;
    // The list holds names that each end with a NUL, so each step moves past one name's length
    // plus one.
    for (std::size_t at = 0; at < list.size();) {
        names.emplace_back(list.data() + at);
        at += names.back().size() + 1;
    }
    return names;
}

} // namespace

bool CopyAttributes(int from, int to)
{
    const auto names = AttributeNames(from);
    const auto present = AttributeNames(to);
    if (!names || !present) {
        return false;
    }
    // Names on to that from lacks are removed first, then every name of from is set, so to ends
    // with from's set apart from security.*.
    for (const std::string& name : *present) {
        if (!name.starts_with("security.") &&
            std::find(names->begin(), names->end(), name) == names->end() &&
            ::fremovexattr(to, name.c_str()) != 0) {
            return false;
        }
    }
    // One buffer is reused for every value.
    std::vector<char> value;
    for (const std::string& name : *names) {
        const auto read = [from, &name](char* data, std::size_t size) {
            return ::fgetxattr(from, name.c_str(), data, size);
        };
        if (!ReadSized(value, read) ||
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

bool SyncFolder(const std::string& folder)
{
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened counts as success; only a failed fsync returns false.
    return dir.Get() < 0 || ::fsync(dir.Get()) == 0;
}

} // namespace storage::posix
