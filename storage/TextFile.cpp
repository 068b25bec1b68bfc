// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/TextFile.h"

#include "engine/HugePages.h"
#include "storage/InPlace.h"
#include "storage/Posix.h"
#include "storage/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace storage {

using namespace posix;

namespace {

constexpr int MaxLinkDepth = 40;

FileError NotRegularError(const std::string& path, bool forWriting)
{
    return FileError(std::string(forWriting ? "Cannot create file \"" : "Cannot open file \"") +
                         path + "\". Not a regular file",
                     EINVAL, "Not a regular file");
}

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
            text.reserve(units);
            engine::AdviseHugePages(text.data(), text.capacity() * sizeof(char16_t));
        }
        text.resize(units);
        const std::size_t room = text.size() * 2 - bytes;
        const std::size_t got =
            ReadUpTo(fd, reinterpret_cast<char*>(text.data()) + bytes, room, path, silenceLimitMs);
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
    if (const auto nul = text.find(u'\0'); nul != Text::npos) {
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
        if (errno == ENOTSUP) {
            return std::vector<std::string>{};
        }
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        names.emplace_back(list.data() + at);
        at += names.back().size() + 1;
    }
    return names;
}

// Gives a new file the extended attributes of the old one, its access control list among
// them, and drops those it got from its folder that the old one lacks; labels the system
// sets itself (security.*) are left to it. Says whether all went.
bool CopyAttributes(int from, int to)
{
    const auto names = AttributeNames(from);
    const auto present = AttributeNames(to);
    if (!names || !present) {
        return false;
    }
    for (const std::string& name : *present) {
        if (!name.starts_with("security.") &&
            std::find(names->begin(), names->end(), name) == names->end() &&
            ::fremovexattr(to, name.c_str()) != 0) {
            return false;
        }
    }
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
