// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/Writing.h"

#include "storage/InPlace.h"
#include "storage/Posix.h"
#include "storage/TemporaryFile.h"
#include "storage/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace storage {

using namespace posix;
using namespace inplace;

namespace {

constexpr int MaxLinkDepth = 40;

// A symbolic link in a sticky folder that anyone may write (/tmp) is followed only when it is
// the user's own or the folder owner's, as the kernel's fs.protected_symlinks has it, whatever
// the machine's setting: another user's link there must not lead a write to the user's files.
void CheckLinkMayBeFollowed(const std::string& shownPath, const std::string& link,
                            const struct stat& linkInfo)
{
    struct stat folder
    {};
    if (::stat(FolderOf(link).c_str(), &folder) != 0) {
        return;
    }
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (shared && linkInfo.st_uid != ::geteuid() && linkInfo.st_uid != folder.st_uid) {
        throw CreateError(shownPath, EACCES);
    }
}

// The file a path finally names, following symbolic links; a dangling link gives the path
// it points at. A loop of links is an error.
std::string FollowLinks(const std::string& shownPath, std::string path)
{
    for (int depth = 0; depth < MaxLinkDepth; ++depth) {
        struct stat info
        {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        CheckLinkMayBeFollowed(shownPath, path, info);
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0) {
            return path;
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : FolderOf(path).append("/").append(target);
    }
    throw CreateError(shownPath, ELOOP);
}

bool IsOpenForWriting(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

// The program's own descriptor, open for writing, that is the file a path names (the same
// device and inode), however the path is spelt: /dev/stdout, //dev/./stdout, /proc/PID/fd/1,
// a link to one of them, or the file that standard output was opened on with >> FILE.
std::optional<int> DescriptorNamed(const std::string& path)
{
    struct stat named
    {};
    if (::stat(path.c_str(), &named) != 0) {
        return std::nullopt;
    }
    const auto same = [&named](int fd) {
        struct stat open
        {};
        return ::fstat(fd, &open) == 0 && open.st_dev == named.st_dev &&
               open.st_ino == named.st_ino && IsOpenForWriting(fd);
    };
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) {
        for (int fd : {1, 2}) {
            if (same(fd)) {
                return fd;
            }
        }
        return std::nullopt;
    }
    std::optional<int> found;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*entry->d_name != '.' && *end == '\0' && fd != ::dirfd(dir) &&
            same(static_cast<int>(fd))) {
            found = static_cast<int>(fd);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::uint64_t FileBytes(std::size_t units)
{
    return 2 + 2 * static_cast<std::uint64_t>(units);
}

} // namespace

// Where a write goes, decided before a byte is written:
// - Stream: one of the program's own open descriptors, written as the shell set it up;
// - Device: a device or pipe, written directly;
// - Replace: a new file beside the target that takes its place whole, with the old file's
//   owner, mode and extended attributes;
// - InPlace: an existing file that must stay the same file (other hard links, an owner or
//   attributes that a new file could not have, a folder that takes no new file), overwritten
//   where it is from a saved copy of its old content.
struct Destination
{
    enum class Kind {
        Stream,
        Device,
        Replace,
        InPlace,
    };

    Kind kind = Kind::Replace;
    std::string shownPath;
    std::string target;
    int stream = -1;
    FileDescriptor device;
    std::optional<TemporaryFile> temporary; // Replace
    bool replacesExisting = false;          // Replace: an old file is there
};

namespace {

Destination InPlace(Destination destination)
{
    destination.kind = Destination::Kind::InPlace;
    destination.temporary.reset();
    return destination;
}

Destination OpenDestination(const std::string& path, FileKind accept)
{
    Destination destination;
    destination.shownPath = path;
    if (accept == FileKind::Any) {
        if (const auto fd = DescriptorNamed(path)) {
            destination.kind = Destination::Kind::Stream;
            destination.stream = *fd;
            return destination;
        }
    }
    destination.target = FollowLinks(path, path);
    const std::string& target = destination.target;
    struct stat info
    {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            throw CreateError(path, errno);
        }
        destination.temporary = TemporaryFile::Create(target, 0666);
        if (!destination.temporary) {
            throw CreateError(path, errno);
        }
        return destination;
    }
    if (S_ISDIR(info.st_mode)) {
        throw CreateError(path, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        if (accept == FileKind::RegularOnly) {
            throw NotRegularError(path, true);
        }
        destination.kind = Destination::Kind::Device;
        destination.device =
            FileDescriptor(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
        if (destination.device.Get() < 0) {
            throw CreateError(path, errno);
        }
        return destination;
    }
    // An existing file that may not be written stays as it is, even where its folder would
    // allow replacing it.
    const FileDescriptor old(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (old.Get() < 0) {
        throw CreateError(path, errno);
    }
    if (info.st_nlink > 1) {
        return InPlace(std::move(destination));
    }
    const mode_t mode = info.st_mode & 07777;
    destination.temporary = TemporaryFile::Create(target, mode);
    if (!destination.temporary) {
        return InPlace(std::move(destination));
    }
    const int fd = destination.temporary->Fd();
    const bool ownerKept = (info.st_uid == ::geteuid() && info.st_gid == ::getegid()) ||
                           ::fchown(fd, info.st_uid, info.st_gid) == 0;
    // The mode goes last: changing the owner clears set-user-ID bits, and an access control
    // list sets the group bits to its mask, which the old mode holds already.
    if (!ownerKept || !CopyAttributes(old.Get(), fd) || ::fchmod(fd, mode) != 0) {
        return InPlace(std::move(destination));
    }
    destination.replacesExisting = true;
    return destination;
}

int FdOf(const Destination& destination)
{
    switch (destination.kind) {
    case Destination::Kind::Stream:
        return destination.stream;
    case Destination::Kind::Device:
        return destination.device.Get();
    case Destination::Kind::Replace:
    case Destination::Kind::InPlace:
        break;
    }
    return destination.temporary->Fd();
}

// Puts what was written into a Stream, Device or Replace destination in its place; a new file
// that cannot take the old one's place is copied into it in place.
void Finish(Destination& destination, std::uint64_t size)
{
    switch (destination.kind) {
    case Destination::Kind::Stream:
        return;
    case Destination::Kind::Device:
        if (!destination.device.Close()) {
            throw WriteError();
        }
        return;
    case Destination::Kind::InPlace:
        OverwriteInPlace(destination.shownPath, destination.target,
                         {size, {}, destination.temporary->Fd()});
        return;
    case Destination::Kind::Replace:
        break;
    }
    switch (destination.temporary->Commit()) {
    case TemporaryFile::Outcome::Committed:
        if (!SyncFolder(FolderOf(destination.target))) {
            throw WriteError();
        }
        return;
    case TemporaryFile::Outcome::WriteFailed:
        throw WriteError();
    case TemporaryFile::Outcome::NotPlaced:
        if (!destination.replacesExisting) {
            throw CreateError(destination.shownPath, errno);
        }
        OverwriteInPlace(destination.shownPath, destination.target,
                         {size, {}, destination.temporary->Fd()});
        return;
    }
}

} // namespace

struct TextFileWriter::State
{
    Destination destination;
    std::uint64_t size = 0;        // bytes written so far
    std::size_t newTextFolder = 0; // InPlace: where MoveNewText goes on from
};

TextFileWriter::TextFileWriter(const std::string& path, FileKind accept)
    : m_state(std::make_unique<State>(State{OpenDestination(path, accept)}))
{
    Destination& destination = m_state->destination;
    if (destination.kind == Destination::Kind::InPlace) {
        // Written first to a file of the user's own, then copied in whole.
        destination.temporary = NewTextFile(path, m_state->newTextFolder);
    }
    Write([](int fd) { return WriteAll(fd, "\xFF\xFE", 2); });
    m_state->size = 2;
}

TextFileWriter::~TextFileWriter() = default;

void TextFileWriter::Append(TextView text)
{
    if (!m_state) {
        throw std::logic_error("TextFileWriter::Append after Commit");
    }
    Write([text](int fd) { return WriteUnits(fd, text); });
    m_state->size += 2 * static_cast<std::uint64_t>(text.size());
}

template <typename Piece>
void TextFileWriter::Write(Piece write)
{
    Destination& destination = m_state->destination;
    while (!write(FdOf(destination))) {
        // A new text on its way to an overwrite in place moves on from a full folder.
        if (destination.kind != Destination::Kind::InPlace ||
            !MoveNewText(*destination.temporary, m_state->size, m_state->newTextFolder)) {
            throw WriteError();
        }
    }
}

void TextFileWriter::Commit()
{
    if (!m_state) {
        throw std::logic_error("TextFileWriter::Commit twice");
    }
    const std::unique_ptr<State> state = std::move(m_state);
    Finish(state->destination, state->size);
}

void WriteTextFile(const std::string& path, TextView text, FileKind accept)
{
    Destination destination = OpenDestination(path, accept);
    if (destination.kind == Destination::Kind::InPlace) {
        OverwriteInPlace(path, destination.target, {FileBytes(text.size()), text});
        return;
    }
    const int fd = FdOf(destination);
    if (!WriteAll(fd, "\xFF\xFE", 2) || !WriteUnits(fd, text)) {
        throw WriteError();
    }
    Finish(destination, FileBytes(text.size()));
}

} // namespace storage
