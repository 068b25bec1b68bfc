// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/InPlace.h"

#include "storage/Posix.h"
#include "storage/UserFolders.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage {

namespace posix {

namespace {

// A saved copy is
//   "kolkomet saved copy 1\n" "<size> <path length>\n" <path> "\n" <the file's old bytes>
constexpr std::string_view CopyMagic = "kolkomet saved copy 1\n";
constexpr char CutShortMark[] = {'\0', '\0'};

struct SavedCopy
{
    std::uint64_t size = 0;       // of the old content
    std::string path;             // the file it belongs to
    std::uint64_t dataOffset = 0; // where the old content starts in the copy
};

// A copy is named after the file's identity, so every path to the file finds it.
std::string CopyName(const struct stat& info)
{
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    return name;
}

bool Seek(int fd, off_t offset)
{
    return ::lseek(fd, offset, SEEK_SET) == offset;
}

std::optional<SavedCopy> ReadCopyHeader(int fd)
{
    std::string head(CopyMagic.size() + 64 + 4096 + 1, '\0');
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    if (got <= 0) {
        return std::nullopt;
    }
    head.resize(static_cast<std::size_t>(got));
    if (!head.starts_with(CopyMagic)) {
        return std::nullopt;
    }
    SavedCopy copy;
    std::size_t pathSize = 0;
    const char* at = head.data() + CopyMagic.size();
    const char* end = head.data() + head.size();
    auto parsed = std::from_chars(at, end, copy.size);
    if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != ' ') {
        return std::nullopt;
    }
    parsed = std::from_chars(parsed.ptr + 1, end, pathSize);
    if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != '\n') {
        return std::nullopt;
    }
    const std::size_t pathAt = static_cast<std::size_t>(parsed.ptr + 1 - head.data());
    if (pathAt + pathSize + 1 > head.size() || head[pathAt + pathSize] != '\n') {
        return std::nullopt;
    }
    copy.path = head.substr(pathAt, pathSize);
    copy.dataOffset = pathAt + pathSize + 1;
    return copy;
}

// The copies folder, made when missing; it must be the user's own and closed to others.
bool PrepareCopiesFolder(const std::string& folder)
{
    if (!MakeFolders(folder)) {
        return false;
    }
    struct stat info
    {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        errno = EACCES;
        return false;
    }
    return (info.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

// Copies the old content of an open file into the copies folder, under its final name only
// once it is whole. Returns 0, or the error number.
int MakeCopy(const std::string& folder, const std::string& name, int file, const struct stat& info,
             const std::string& target)
{
    if (!PrepareCopiesFolder(folder)) {
        return errno;
    }
    std::optional<TemporaryFile> copy = TemporaryFile::Create(folder + name, 0600);
    if (!copy) {
        return errno;
    }
    const std::string header = std::string(CopyMagic) + std::to_string(info.st_size) + " " +
                               std::to_string(target.size()) + "\n" + target + "\n";
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (!WriteAll(copy->Fd(), header.data(), header.size()) ||
        !CopyBytes(file, 0, size, copy->Fd())) {
        return errno;
    }
    if (copy->Commit() != TemporaryFile::Outcome::Committed) {
        return errno;
    }
    return SyncFolder(folder) ? 0 : errno;
}

// Writes the copy's old content back into the file.
bool PutBack(int copy, const SavedCopy& header, int file)
{
    return Seek(file, 0) && CopyBytes(copy, header.dataOffset, header.size, file) &&
           ::ftruncate(file, static_cast<off_t>(header.size)) == 0 && ::fsync(file) == 0;
}

bool IsCutShort(int file)
{
    char head[2] = {1, 1};
    return ::pread(file, head, 2, 0) == 2 && std::memcmp(head, CutShortMark, 2) == 0;
}

enum class Recovery {
    NothingToDo,
    PutBack,
    Busy,   // the file is being written now
    Failed, // the copy stays for the next try
};

// Looks at one saved copy: when its file's write was cut short, the old content goes back.
// Then the copy is removed. lockedFile is the file itself when the caller has it open and
// locked already.
Recovery RecoverCopy(const std::string& folder, const std::string& name, int lockedFile = -1)
{
    const std::string copyPath = folder + name;
    FileDescriptor copy(::open(copyPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (copy.Get() < 0) {
        return errno == ENOENT ? Recovery::NothingToDo : Recovery::Failed;
    }
    const std::optional<SavedCopy> header = ReadCopyHeader(copy.Get());
    if (!header) {
        return Recovery::Failed;
    }
    FileDescriptor opened;
    int file = lockedFile;
    if (file < 0) {
        opened = FileDescriptor(
            ::open(header->path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
        struct stat info
        {};
        if (opened.Get() < 0 || ::fstat(opened.Get(), &info) != 0 || CopyName(info) != name) {
            if (opened.Get() < 0 && errno != ENOENT) {
                return Recovery::Failed;
            }
            // The file is gone, or another one has its name now.
            ::unlink(copyPath.c_str());
            return Recovery::NothingToDo;
        }
        if (::flock(opened.Get(), LOCK_EX | LOCK_NB) != 0) {
            return Recovery::Busy;
        }
        file = opened.Get();
    }
    Recovery outcome = Recovery::NothingToDo;
    if (IsCutShort(file)) {
        if (!PutBack(copy.Get(), *header, file)) {
            std::fprintf(stderr, "%s: cannot put back the earlier text of \"%s\": %s\n",
                         program_invocation_short_name, header->path.c_str(),
                         Reason(errno).c_str());
            return Recovery::Failed;
        }
        std::fprintf(stderr,
                     "%s: put back the earlier text of \"%s\", whose saving was cut short\n",
                     program_invocation_short_name, header->path.c_str());
        outcome = Recovery::PutBack;
    }
    ::unlink(copyPath.c_str());
    return outcome;
}

bool WriteBody(int file, const Content& content)
{
    if (!Seek(file, 2)) {
        return false;
    }
    if (content.fd >= 0) {
        return CopyBytes(content.fd, 2, content.size - 2, file);
    }
    return WriteUnits(file, content.text);
}

} // namespace

void OverwriteInPlace(const std::string& shownPath, const std::string& target,
                      const Content& content)
{
    FileDescriptor file(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    // A file that may be written but not read cannot be copied first; it is written as it is.
    const bool copied = file.Get() >= 0 || errno != EACCES;
    if (!copied) {
        file = FileDescriptor(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    }
    if (file.Get() < 0) {
        throw CreateError(shownPath, errno);
    }
    struct stat info
    {};
    if (::fstat(file.Get(), &info) != 0) {
        throw CreateError(shownPath, errno);
    }
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
        throw CreateError(shownPath, errno == EWOULDBLOCK ? EBUSY : errno);
    }
    const std::string folder = SaveCopiesFolder();
    const std::string name = CopyName(info);
    const std::string copyPath = folder + name;
    if (copied) {
        // A copy left by an earlier write of this file that a crash cut short.
        if (RecoverCopy(folder, name, file.Get()) == Recovery::Failed) {
            throw CreateError(shownPath, EBUSY);
        }
        if (::fstat(file.Get(), &info) != 0) {
            throw CreateError(shownPath, errno);
        }
        if (const int error = MakeCopy(folder, name, file.Get(), info, target)) {
            throw CreateError(shownPath, error);
        }
    }
    const auto dropCopy = [&] {
        if (copied) {
            ::unlink(copyPath.c_str());
        }
    };
    // A filesystem without reservations is written all the same; the copy still holds.
    if (content.size > 0 &&
        ::fallocate(file.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        const int error = errno;
        dropCopy();
        throw WriteError(error);
    }
    const bool marked = !copied || (Seek(file.Get(), 0) && WriteAll(file.Get(), CutShortMark, 2) &&
                                    ::fdatasync(file.Get()) == 0);
    const bool written = marked && WriteBody(file.Get(), content) &&
                         ::ftruncate(file.Get(), static_cast<off_t>(content.size)) == 0 &&
                         ::fsync(file.Get()) == 0 && Seek(file.Get(), 0) &&
                         WriteAll(file.Get(), "\xFF\xFE", 2) && ::fsync(file.Get()) == 0;
    if (!written) {
        const int error = errno;
        if (copied) {
            FileDescriptor copy(::open(copyPath.c_str(), O_RDONLY | O_CLOEXEC));
            const std::optional<SavedCopy> header =
                copy.Get() >= 0 ? ReadCopyHeader(copy.Get()) : std::nullopt;
            if (header && PutBack(copy.Get(), *header, file.Get())) {
                dropCopy();
            }
        }
        throw WriteError(error);
    }
    dropCopy();
    if (!file.Close()) {
        throw WriteError();
    }
}

} // namespace posix

void RecoverInterruptedSaves()
{
    const std::string folder = SaveCopiesFolder();
    posix::RemoveStaleTemporaries(folder, {});
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            posix::RecoverCopy(folder, entry->d_name);
        }
    }
    ::closedir(dir);
}

void RemoveStaleTemporaries(const std::string& path)
{
    posix::RemoveStaleTemporaries(posix::FolderOf(path), posix::NameOf(path));
}

} // namespace storage
