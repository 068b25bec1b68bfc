// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Overwriting a file in place through a rollback journal.
//
// Before a byte of the file changes, an entry is written into a journal folder (the user's
// data folder, else the runtime folder), named after the file's device and inode, "DEV-INO":
//
//   "kolkomet journal 2\n"
//   nine little-endian 64-bit numbers: the header's size, device, inode, old size, old
//   checksum, new size, new checksum, block size, path length;
//   the file's absolute path, resolved when the write starts;
//   the checksum of every piece of the new bytes after their first two, cut at the multiples
//   of the block size and at the end of the old bytes;
//   the checksum of the header so far;
//   the file's old bytes.
//
// It is flushed, and its folder, before the file is touched; it is used only when its own
// checksums hold and its sizes are those of a real entry (a new size of 2 at least, FF FE, and
// neither size beyond MaxTextFileBytes + 2; an old file larger than that gets no entry).
//
// Owners: a journal folder is used, for new entries and for recovery, only when it is a
// folder of the user's own that neither its group nor others may write, reached at most
// through a link of the user's own; an entry is used only when it is a regular file of the
// user's own with no other name. Anything else in a trusted folder is set aside as damaged;
// an untrusted folder is left alone, so no other user's bytes are ever put into a file. Its
// entries are only read, for a start to name, once a run on standard error, each file there
// that one of them names under its device and inode and finds Torn, with that entry and why
// the folder is not trusted ("… may be written by other users, so its entries are not
// trusted"); a write that finds no other journal folder says the same of it.
//
// Every write into the file ends on a multiple of the block size or at the end of the bytes
// it writes, and the system cuts a write short only at a page's edge, so a process killed in
// the middle of a write leaves each piece whole, old or new.
//
// The states of a file that an entry names, and what a start does in each:
//   Old      the old bytes exactly                          the entry goes
//   New      the new bytes exactly                          the entry goes
//   Torn     00 00, then pieces each of which holds the      the old bytes are put back, the
//            old or the new bytes of its place               file read back as Old, the entry
//                                                            goes
//   Other    anything else: another program's text, a new   the entry is set aside as
//            file on a reused inode, a later write made      "DEV-INO.kept-N", its old bytes
//            while the entry could not be removed            beside it as "DEV-INO.kept-N.EXT"
//                                                            to open, with a line on standard
//                                                            error naming that copy; a folder
//                                                            that takes no change keeps the
//                                                            entry, said once a run
//   Missing  no file at the path, or another one (a whole    the entry waits as
//            save since gives the path a new file)           "DEV-INO.waiting", its old bytes
//                                                            beside it as ".waiting.EXT", with
//                                                            a line on standard error the
//                                                            first time that says which of
//                                                            the two it found; the copy goes
//                                                            with the entry
// A copy to open holds the old bytes as they were, byte for byte, FF FE or not; EXT is the
// file's own extension, so that the copy opens as the file did, and "txt" for a file without
// one.
// A file or entry that cannot be opened, and a folder that cannot be read, leave the entry
// where it is, with a line on standard error once a run.
// A write in place: entry; the new size reserved; 00 00 at the start, flushed; the new bytes
// after it, block by block, the size set, flushed; the first two new bytes, flushed; the entry
// removed. A put-back takes the same steps with the old bytes, so every instant of it is a
// Torn state of the same entry: a crash during a put-back is put back by the next start.
//
// A write and a start's recovery both hold the file's lock (flock) while they work on it; a
// start leaves an entry whose file is locked by a write under way. A journal folder where an
// earlier entry of the file cannot be removed takes no new entry for it.
//
// Invariant: at every instant the file holds its old or its new bytes whole, or a valid entry
// of the user's own in a trusted folder names it, from which the old bytes can be put back. An
// entry is removed only once the file has been flushed with, or read back as, the old or the
// new bytes whole.
//
// An entry that does not read as one, fails its checksums or is not the user's own is set
// aside as "DEV-INO.damaged-N" with no copy to open, as its bytes cannot be trusted, and named
// on standard error with the file it names when its path can still be read; it never stops a
// write. The new text of a write on its way waits in the temporary folder first, so that it
// does not take the room of the entry. Where no journal folder takes an entry, the
// file is written with its size reserved, and standard error says once per run that a crash
// during such a write cannot be undone.

#include "storage/InPlace.h"

#include "storage/Posix.h"
#include "storage/TemporaryFile.h"
#include "storage/UserFolders.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace storage {

namespace inplace {

using namespace posix;

namespace {

constexpr std::string_view JournalMagic = "kolkomet journal 2\n";
constexpr std::uint64_t BlockSize = 512;
// Writes into the file are cut at multiples of this, a whole number of blocks.
constexpr std::uint64_t ChunkSize = std::uint64_t{64} << 10;
constexpr std::size_t HeaderNumbers = 9;
constexpr std::uint64_t MaxPathSize = std::uint64_t{64} << 10;
constexpr char Marker[2] = {'\0', '\0'};
constexpr const char* WaitingSuffix = ".waiting";

// Bytes of one content, read by offset.
class Source
{
public:
    virtual ~Source() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills into with size bytes from at; false, with errno, when they cannot be read.
    virtual bool Read(std::uint64_t at, char* into, std::size_t size) const = 0;
};

bool ReadExactly(int fd, std::uint64_t at, char* into, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into + done, size - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO; // shorter than it was
            }
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// size bytes of a file from offset.
class FileSource : public Source
{
public:
    FileSource(int fd, std::uint64_t offset, std::uint64_t size)
        : m_fd(fd), m_offset(offset), m_size(size)
    {}
    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t at, char* into, std::size_t size) const override
    {
        return ReadExactly(m_fd, m_offset + at, into, size);
    }

private:
    int m_fd;
    std::uint64_t m_offset, m_size;
};

// What an overwrite puts into the file: FF FE, then the text's units or another file's bytes
// after its first two.
class ContentSource : public Source
{
public:
    explicit ContentSource(const Content& content) : m_content(content) {}
    std::uint64_t Size() const override { return m_content.size; }
    bool Read(std::uint64_t at, char* into, std::size_t size) const override
    {
        if (m_content.fd >= 0) {
            return ReadExactly(m_content.fd, at, into, size);
        }
        if constexpr (std::endian::native == std::endian::little) {
            if (at >= 2) {
                std::memcpy(into, reinterpret_cast<const char*>(m_content.text.data()) + (at - 2),
                            size);
                return true;
            }
        }
        for (std::size_t i = 0; i < size; ++i, ++at) {
            if (at < 2) {
                into[i] = at == 0 ? '\xFF' : '\xFE';
            } else {
                const char16_t unit = m_content.text[(at - 2) / 2];
                into[i] = static_cast<char>((at % 2 == 0) ? unit & 0xFF : unit >> 8);
            }
        }
        return true;
    }

private:
    const Content& m_content;
};

// Calls use(offset, bytes, size) for every piece of from, cut at multiples of ChunkSize and
// starting at begin; false, with errno, when a read or use fails.
template <typename Use>
bool ForEachChunk(const Source& from, std::uint64_t begin, Use use)
{
    std::vector<char> buffer(static_cast<std::size_t>(std::min(from.Size(), ChunkSize)));
    for (std::uint64_t at = begin; at < from.Size();) {
        const std::uint64_t end = std::min(from.Size(), (at / ChunkSize + 1) * ChunkSize);
        const auto size = static_cast<std::size_t>(end - at);
        if (!from.Read(at, buffer.data(), size) || !use(at, buffer.data(), size)) {
            return false;
        }
        at = end;
    }
    return true;
}

struct Entry
{
    std::uint64_t device = 0, inode = 0;
    std::uint64_t oldSize = 0, oldSum = 0;
    std::uint64_t newSize = 0, newSum = 0;
    std::string path;
    std::vector<std::uint64_t> newPieces;
    std::uint64_t headerSize = 0; // where the old bytes start
};

// Where the piece of a file that starts at at ends: at the next multiple of the block size,
// at the end of the old or the new bytes, or at end, whichever comes first.
std::uint64_t PieceEnd(std::uint64_t at, std::uint64_t end, const Entry& entry)
{
    std::uint64_t next = std::min(end, (at / BlockSize + 1) * BlockSize);
    for (const std::uint64_t edge : {entry.oldSize, entry.newSize}) {
        if (edge > at && edge < next) {
            next = edge;
        }
    }
    return next;
}

// The number of pieces of the new bytes after the first two.
std::uint64_t NewPieces(const Entry& entry)
{
    std::uint64_t count = 0;
    for (std::uint64_t at = 2; at < entry.newSize; at = PieceEnd(at, entry.newSize, entry)) {
        ++count;
    }
    return count;
}

void PutNumber(std::string& into, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        into.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    }
}

std::uint64_t GetNumber(const char* from)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(from[i]);
    }
    return value;
}

std::string HeaderOf(const Entry& entry)
{
    std::string header(JournalMagic);
    const std::uint64_t size = JournalMagic.size() + 8 * HeaderNumbers + entry.path.size() +
                               8 * entry.newPieces.size() + 8;
    for (std::uint64_t number :
         {size, entry.device, entry.inode, entry.oldSize, entry.oldSum, entry.newSize, entry.newSum,
          BlockSize, static_cast<std::uint64_t>(entry.path.size())}) {
        PutNumber(header, number);
    }
    header += entry.path;
    for (std::uint64_t sum : entry.newPieces) {
        PutNumber(header, sum);
    }
    PutNumber(header, ChecksumOf(header.data(), header.size()));
    return header;
}

// An entry read and checked, or the reason it cannot be used.
struct ReadEntry
{
    std::optional<Entry> entry;
    const char* damage = nullptr;
    int error = 0;    // the entry could not be read now; it may be later
    std::string path; // of a damaged entry whose path can still be read; else empty
};

// The path a damaged entry names, when its bytes are there and it reads as an absolute path.
std::string PathOfDamaged(int fd, std::uint64_t fileSize, std::uint64_t pathSize)
{
    const std::size_t fixed = JournalMagic.size() + 8 * HeaderNumbers;
    if (pathSize == 0 || pathSize > MaxPathSize || fixed + pathSize > fileSize) {
        return {};
    }
    std::string path(static_cast<std::size_t>(pathSize), '\0');
    if (!ReadExactly(fd, fixed, path.data(), path.size()) || path.front() != '/' ||
        path.find('\0') != std::string::npos) {
        return {};
    }
    return path;
}

ReadEntry ReadEntryOf(int fd)
{
    struct stat info
    {};
    if (::fstat(fd, &info) != 0) {
        return {std::nullopt, nullptr, errno, {}};
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    const std::size_t fixed = JournalMagic.size() + 8 * HeaderNumbers;
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, fixed)), '\0');
    if (!ReadExactly(fd, 0, head.data(), head.size())) {
        return {std::nullopt, nullptr, errno, {}};
    }
    if (head.size() >= JournalMagic.size() && !head.starts_with(JournalMagic)) {
        return {std::nullopt, "not a journal entry", 0, {}};
    }
    if (head.size() < fixed) {
        return {std::nullopt, "shorter than its header", 0, {}};
    }
    const char* numbers = head.data() + JournalMagic.size();
    Entry entry;
    entry.headerSize = GetNumber(numbers);
    entry.device = GetNumber(numbers + 8);
    entry.inode = GetNumber(numbers + 16);
    entry.oldSize = GetNumber(numbers + 24);
    entry.oldSum = GetNumber(numbers + 32);
    entry.newSize = GetNumber(numbers + 40);
    entry.newSum = GetNumber(numbers + 48);
    const std::uint64_t blockSize = GetNumber(numbers + 56);
    const std::uint64_t pathSize = GetNumber(numbers + 64);
    std::uint64_t pieces = 0;
    // A real entry's new bytes hold FF FE at least, and neither content is beyond what a write
    // takes in place.
    if (blockSize != BlockSize || pathSize > MaxPathSize || entry.newSize < 2 ||
        entry.newSize > MaxTextFileBytes + 2 || entry.oldSize > MaxTextFileBytes + 2 ||
        entry.headerSize != fixed + pathSize + 8 * (pieces = NewPieces(entry)) + 8 ||
        entry.oldSize > fileSize || fileSize - entry.oldSize != entry.headerSize) {
        return {std::nullopt, "its sizes do not fit", 0, PathOfDamaged(fd, fileSize, pathSize)};
    }
    std::string header(static_cast<std::size_t>(entry.headerSize), '\0');
    if (!ReadExactly(fd, 0, header.data(), header.size())) {
        return {std::nullopt, nullptr, errno, {}};
    }
    if (GetNumber(header.data() + header.size() - 8) !=
        ChecksumOf(header.data(), header.size() - 8)) {
        return {std::nullopt, "its header fails its checksum", 0,
                PathOfDamaged(fd, fileSize, pathSize)};
    }
    entry.path = header.substr(fixed, static_cast<std::size_t>(pathSize));
    for (std::uint64_t i = 0; i < pieces; ++i) {
        entry.newPieces.push_back(
            GetNumber(header.data() + fixed + pathSize + 8 * static_cast<std::size_t>(i)));
    }
    Checksum old;
    const FileSource oldBytes(fd, entry.headerSize, entry.oldSize);
    if (!ForEachChunk(oldBytes, 0, [&old](std::uint64_t, const char* data, std::size_t size) {
            old.Add(data, size);
            return true;
        })) {
        return {std::nullopt, nullptr, errno, {}};
    }
    if (old.Value() != entry.oldSum) {
        return {std::nullopt, "its copy of the old text fails its checksum", 0, entry.path};
    }
    return {std::move(entry), nullptr, 0, {}};
}

// The checksum of a content, and of each of its pieces after the first two bytes; false, with
// errno, when it cannot be read.
bool SumsOf(const Source& content, const Entry& entry, std::uint64_t& whole,
            std::vector<std::uint64_t>* pieces)
{
    Checksum all;
    const bool read =
        ForEachChunk(content, 0, [&](std::uint64_t at, const char* data, std::size_t size) {
            all.Add(data, size);
            const std::uint64_t end = at + size;
            for (std::uint64_t piece = std::max<std::uint64_t>(at, 2); pieces && piece < end;) {
                const std::uint64_t pieceEnd = PieceEnd(piece, end, entry);
                pieces->push_back(
                    ChecksumOf(data + (piece - at), static_cast<std::size_t>(pieceEnd - piece)));
                piece = pieceEnd;
            }
            return true;
        });
    whole = all.Value();
    return read;
}

enum class State {
    Old,
    New,
    Torn,
    Other,
};

// What an open file holds, measured against an entry whose old bytes are in journal. After
// its first two bytes the file is cut into pieces at the multiples of the block size and at
// the ends of both contents; each piece is the old bytes of its place when they are equal,
// the new ones when it is a whole piece of the new bytes with that piece's checksum.
std::optional<State> StateOf(int file, int journal, const Entry& entry)
{
    struct stat info
    {};
    if (::fstat(file, &info) != 0) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < std::min(entry.oldSize, entry.newSize) ||
        size > std::max(entry.oldSize, entry.newSize)) {
        return State::Other;
    }
    const FileSource now(file, 0, size);
    const FileSource old(journal, entry.headerSize, entry.oldSize);
    char head[2] = {};
    char oldHead[2] = {};
    const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 2));
    const auto oldHeadSize = static_cast<std::size_t>(std::min<std::uint64_t>(entry.oldSize, 2));
    if (!now.Read(0, head, headSize) || !old.Read(0, oldHead, oldHeadSize)) {
        return std::nullopt;
    }
    bool allOld = size == entry.oldSize && std::memcmp(head, oldHead, headSize) == 0;
    bool allNew = size == entry.newSize && headSize == 2 && head[0] == '\xFF' && head[1] == '\xFE';
    bool mixed = std::memcmp(head, Marker, headSize) == 0;
    std::vector<char> oldChunk(static_cast<std::size_t>(std::min(size, ChunkSize)));
    std::size_t index = 0; // of the piece among the new bytes' pieces
    const bool read =
        ForEachChunk(now, 0, [&](std::uint64_t at, const char* data, std::size_t chunk) {
            const std::uint64_t end = at + chunk;
            const std::uint64_t oldEnd = std::min(end, entry.oldSize);
            if (oldEnd > at &&
                !old.Read(at, oldChunk.data(), static_cast<std::size_t>(oldEnd - at))) {
                return false;
            }
            for (std::uint64_t piece = std::max<std::uint64_t>(at, 2); piece < end; ++index) {
                const std::uint64_t pieceEnd = PieceEnd(piece, end, entry);
                const auto offset = static_cast<std::size_t>(piece - at);
                const auto length = static_cast<std::size_t>(pieceEnd - piece);
                const bool isOld =
                    pieceEnd <= entry.oldSize &&
                    std::memcmp(data + offset, oldChunk.data() + offset, length) == 0;
                const bool isNew = pieceEnd <= entry.newSize && index < entry.newPieces.size() &&
                                   PieceEnd(piece, entry.newSize, entry) == pieceEnd &&
                                   entry.newPieces[index] == ChecksumOf(data + offset, length);
                allOld = allOld && isOld;
                allNew = allNew && isNew;
                mixed = mixed && (isOld || isNew);
                piece = pieceEnd;
            }
            return true;
        });
    if (!read) {
        return std::nullopt;
    }
    if (allOld) {
        return State::Old;
    }
    if (allNew) {
        return State::New;
    }
    return mixed ? State::Torn : State::Other;
}

bool WriteAt(int fd, std::uint64_t at, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written =
            ::pwrite(fd, data + done, size - done, static_cast<off_t>(at + done));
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

// Puts content into the file by the journal's steps: 00 00 at the start, flushed; the bytes
// after the first two, a chunk at a time; the size; flushed; the first two bytes, flushed.
bool WriteByTheJournal(int file, const Source& content)
{
    const std::uint64_t size = content.Size();
    char head[2] = {};
    const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 2));
    return content.Read(0, head, headSize) && WriteAt(file, 0, Marker, 2) &&
           ::fdatasync(file) == 0 &&
           ForEachChunk(content, 2,
                        [file](std::uint64_t at, const char* data, std::size_t part) {
                            return WriteAt(file, at, data, part);
                        }) &&
           ::ftruncate(file, static_cast<off_t>(size)) == 0 && ::fsync(file) == 0 &&
           WriteAt(file, 0, head, headSize) && ::fsync(file) == 0;
}

std::string EntryName(std::uint64_t device, std::uint64_t inode)
{
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(device),
                  static_cast<unsigned long long>(inode));
    return name;
}

// Whether a folder entry is a journal entry to recover: "DEV-INO" or "DEV-INO.waiting".
bool IsPendingName(const std::string& name)
{
    std::string_view rest = name;
    if (rest.ends_with(WaitingSuffix)) {
        rest.remove_suffix(std::strlen(WaitingSuffix));
    }
    const std::size_t dash = rest.find('-');
    return dash != std::string_view::npos && dash > 0 && dash + 1 < rest.size() &&
           rest.find_first_not_of("0123456789abcdef-") == std::string_view::npos &&
           rest.find('-', dash + 1) == std::string_view::npos;
}

// The first free name "NAME.what-N" to set an entry aside under.
std::string AsideName(const std::string& folder, const std::string& name, const char* what)
{
    std::string base = name;
    if (base.ends_with(WaitingSuffix)) {
        base.resize(base.size() - std::strlen(WaitingSuffix));
    }
    for (int n = 1;; ++n) {
        std::string aside = folder + base + "." + what + "-" + std::to_string(n);
        if (::access(aside.c_str(), F_OK) != 0) {
            return aside;
        }
    }
}

void Tell(const char* format, const std::string& first, const std::string& second = {},
          const std::string& third = {})
{
    std::fprintf(stderr, format, program_invocation_short_name, first.c_str(), second.c_str(),
                 third.c_str());
}

// Whether a journal folder's entries may be trusted: a folder of the user's own that neither
// its group nor others may write, reached at most through a link of the user's own. errno
// says why not; so does distrust, for a folder that is there but not trusted, in words that
// follow "the folder … ".
bool IsTrustedJournalFolder(const std::string& folder, const char** distrust = nullptr)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    struct stat link
    {};
    struct stat info
    {};
    if (::lstat(path.c_str(), &link) != 0 || ::stat(path.c_str(), &info) != 0) {
        return false;
    }
    const char* why = nullptr;
    if (S_ISLNK(link.st_mode) && link.st_uid != ::geteuid()) {
        why = "is reached through a link of another user";
    } else if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    } else if (info.st_uid != ::geteuid()) {
        why = "belongs to another user";
    } else if ((info.st_mode & 022) != 0) {
        why = "may be written by other users";
    } else {
        return true;
    }
    if (distrust) {
        *distrust = why;
    }
    errno = EACCES;
    return false;
}

// A journal folder, made when missing; it must be trusted, and is closed to reading by others.
bool PrepareJournalFolder(const std::string& folder)
{
    if (!MakePrivateFolder(folder) || !IsTrustedJournalFolder(folder)) {
        return false;
    }
    struct stat info
    {};
    if (::stat(folder.c_str(), &info) != 0) {
        return false;
    }
    return (info.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

// The name of the copy of an entry's old text beside what is called base: base with the
// file's own extension, so that the copy opens as the file did, or ".txt" for a file without
// one.
std::string CopyName(const std::string& base, const Entry& entry)
{
    const std::string name = entry.path.substr(entry.path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    const bool plain =
        dot != std::string::npos && dot > 0 && name.size() - dot <= 16 && name.size() - dot >= 2 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
        });
    return base + (plain ? name.substr(dot) : std::string(".txt"));
}

// Writes the old text an entry keeps into a new file at path for the user to open: the old
// bytes as they were, byte for byte. false, with errno, when it cannot be written.
bool WriteOldText(int journal, const Entry& entry, const std::string& path)
{
    std::optional<TemporaryFile> copy = TemporaryFile::Create(path, 0600);
    if (!copy) {
        return false;
    }
    const int fd = copy->Fd();
    const FileSource old(journal, entry.headerSize, entry.oldSize);
    return ForEachChunk(old, 0,
                        [fd](std::uint64_t, const char* data, std::size_t size) {
                            return WriteAll(fd, data, size);
                        }) &&
           copy->Commit() == TemporaryFile::Outcome::Committed;
}

// Removes the copy of the old text beside a waiting entry, under its name or the ".txt" that
// every copy had before.
void RemoveWaitingCopy(const std::string& entryPath, const Entry& entry)
{
    const std::string copy = CopyName(entryPath, entry);
    ::unlink(copy.c_str());
    if (!copy.ends_with(".txt")) {
        ::unlink((entryPath + ".txt").c_str());
    }
}

// Whether a line about an entry that could not be set aside was told in this run already.
bool ToldOnce(const std::string& entryPath)
{
    static std::vector<std::string> told;
    if (std::find(told.begin(), told.end(), entryPath) != told.end()) {
        return true;
    }
    told.push_back(entryPath);
    return false;
}

enum class Recovery {
    Done,    // the file holds the old or the new text; the entry is gone or set aside
    Waiting, // its file is not there
    Busy,    // the file is being written now
    Failed,  // the entry stays for the next try
};

// Sets an entry whose file holds another text aside as "DEV-INO.kept-N", with its old text
// beside it as "DEV-INO.kept-N.txt" to open. The line on standard error goes before the
// rename, so a crash in between tells it again, never not; a folder that takes neither the
// copy nor the rename leaves the entry where it is, and says so once a run.
Recovery SetAsideAsKept(const std::string& folder, const std::string& name, int journal,
                        const Entry& entry)
{
    const std::string entryPath = folder + name;
    const std::string aside = AsideName(folder, name, "kept");
    const std::string copy = CopyName(aside, entry);
    const bool copied = WriteOldText(journal, entry, copy);
    const int copyError = errno;
    if (!copied && (copyError == EACCES || copyError == EPERM || copyError == EROFS)) {
        if (!ToldOnce(entryPath)) {
            Tell("%s: \"%s\" holds neither the text of its cut-short saving nor the earlier "
                 "one; its save journal entry \"%s\" cannot be set aside: %s\n",
                 entry.path, entryPath, Reason(copyError));
        }
        errno = copyError;
        return Recovery::Failed;
    }
    if (copied) {
        Tell("%s: \"%s\" holds neither the text of its cut-short saving nor the earlier one; "
             "the earlier text is kept in \"%s\"\n",
             entry.path, copy);
    } else {
        Tell("%s: \"%s\" holds neither the text of its cut-short saving nor the earlier one; "
             "the earlier text is kept only inside the save journal entry \"%s\", as no copy "
             "to open can be written (%s)\n",
             entry.path, aside, Reason(copyError));
    }
    if (::rename(entryPath.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        Tell("%s: cannot set aside the save journal entry \"%s\": %s\n", entryPath, Reason(error));
        errno = error;
        return Recovery::Failed;
    }
    return Recovery::Done;
}

// Brings one entry to its end as the states above say. lockedFile is the file itself when
// the caller has it open and locked already.
Recovery RecoverEntry(const std::string& folder, const std::string& name, int lockedFile = -1)
{
    const std::string entryPath = folder + name;
    FileDescriptor journal(
        ::open(entryPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (journal.Get() < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return Recovery::Done;
        }
        if (!ToldOnce(entryPath)) {
            Tell("%s: the save journal entry \"%s\" cannot be read (%s); the text whose saving "
                 "it was made for is not put back\n",
                 entryPath, Reason(error));
        }
        errno = error;
        return Recovery::Failed;
    }
    struct stat own
    {};
    if (::fstat(journal.Get(), &own) != 0) {
        return Recovery::Failed;
    }
    const bool owned = S_ISREG(own.st_mode) && own.st_uid == ::geteuid() && own.st_nlink == 1;
    const ReadEntry read =
        owned ? ReadEntryOf(journal.Get())
              : ReadEntry{
                    std::nullopt, "it is not a file of the user's own with no other name", 0, {}};
    if (!read.entry) {
        if (!read.damage) {
            return Recovery::Failed;
        }
        // Told before it is renamed: a crash in between tells it again, never not.
        const std::string aside = AsideName(folder, name, "damaged");
        std::string line = "the save journal entry \"" + entryPath + "\" cannot be used (" +
                           read.damage + "); it is set aside as \"" + aside +
                           "\", without a copy of the earlier text to open, as its bytes "
                           "cannot be trusted";
        if (!read.path.empty()) {
            line += "; \"" + read.path + "\" may be left cut short";
        }
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
        return ::rename(entryPath.c_str(), aside.c_str()) == 0 ? Recovery::Done : Recovery::Failed;
    }
    const Entry& entry = *read.entry;
    const bool waiting = name.ends_with(WaitingSuffix);
    FileDescriptor opened;
    int file = lockedFile;
    if (file < 0) {
        opened = FileDescriptor(
            ::open(entry.path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
        struct stat info
        {};
        const bool there = opened.Get() >= 0 && ::fstat(opened.Get(), &info) == 0;
        if (!there && errno != ENOENT && errno != ENOTDIR) {
            const int error = errno;
            if (!ToldOnce(entryPath)) {
                Tell("%s: cannot put back the earlier text of \"%s\", whose saving was cut short "
                     "(%s); the save journal entry \"%s\" keeps it for a later start\n",
                     entry.path, Reason(error), entryPath);
            }
            errno = error;
            return Recovery::Failed;
        }
        if (!there || static_cast<std::uint64_t>(info.st_dev) != entry.device ||
            static_cast<std::uint64_t>(info.st_ino) != entry.inode) {
            if (!waiting) {
                // Told before it is renamed: a crash in between tells it again, never not.
                const std::string renamed = entryPath + WaitingSuffix;
                const std::string copy = CopyName(renamed, entry);
                char where[96];
                std::snprintf(where, sizeof where, "device %llx, inode %llu",
                              static_cast<unsigned long long>(entry.device),
                              static_cast<unsigned long long>(entry.inode));
                const bool copied = WriteOldText(journal.Get(), entry, copy);
                std::string line;
                if (there) {
                    // A whole save since, or a file moved into its place: the file there is
                    // not the one the entry was made for.
                    line = "\"" + entry.path + "\" has been replaced by another file since its " +
                           "saving was cut short, so nothing is put back there; the earlier " +
                           "text of the file it replaced (" + where + ") is kept ";
                    line += copied ? "in \"" + copy + "\", and the save journal entry \"" +
                                         renamed + "\" waits"
                                   : "only inside the save journal entry \"" + renamed +
                                         "\", which waits";
                    line += " in case that file comes back";
                } else {
                    line = "the file at \"" + entry.path + "\" (" + where +
                           ") whose saving was cut short was not found; ";
                    line += copied ? "its earlier text is kept in \"" + copy + "\", and "
                                   : "its earlier text is kept only inside ";
                    line += "the save journal entry \"" + renamed + "\" waits for a later start";
                }
                std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
                ::rename(entryPath.c_str(), renamed.c_str());
            }
            return Recovery::Waiting;
        }
        if (::flock(opened.Get(), LOCK_EX | LOCK_NB) != 0) {
            return errno == EWOULDBLOCK ? Recovery::Busy : Recovery::Failed;
        }
        ::fcntl(opened.Get(), F_SETFL, ::fcntl(opened.Get(), F_GETFL) & ~O_NONBLOCK);
        file = opened.Get();
    }
    std::optional<State> state = StateOf(file, journal.Get(), entry);
    if (!state) {
        return Recovery::Failed;
    }
    if (*state == State::Other) {
        const Recovery kept = SetAsideAsKept(folder, name, journal.Get(), entry);
        if (kept == Recovery::Done && waiting) {
            RemoveWaitingCopy(entryPath, entry);
        }
        return kept;
    }
    if (*state == State::Torn) {
        const FileSource old(journal.Get(), entry.headerSize, entry.oldSize);
        if (!WriteByTheJournal(file, old)) {
            Tell("%s: cannot put back the earlier text of \"%s\": %s\n", entry.path, Reason(errno));
            return Recovery::Failed;
        }
        state = StateOf(file, journal.Get(), entry);
        if (state != State::Old) {
            return Recovery::Failed;
        }
        Tell("%s: put back the earlier text of \"%s\", whose saving was cut short\n", entry.path);
    }
    if (::unlink(entryPath.c_str()) != 0 && errno != ENOENT) {
        return Recovery::Failed;
    }
    if (waiting) {
        RemoveWaitingCopy(entryPath, entry);
    }
    return Recovery::Done;
}

// Whether the file an entry called name was made for is there and cut short: its device and
// inode those of the entry and of its name, and its bytes a Torn state of the entry.
bool IsCutShort(int journal, const Entry& entry, const std::string& name)
{
    FileDescriptor file(
        ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    struct stat info
    {};
    std::string base = name;
    if (base.ends_with(WaitingSuffix)) {
        base.resize(base.size() - std::strlen(WaitingSuffix));
    }
    return file.Get() >= 0 && ::fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::uint64_t>(info.st_dev) == entry.device &&
           static_cast<std::uint64_t>(info.st_ino) == entry.inode &&
           EntryName(entry.device, entry.inode) == base &&
           StateOf(file.Get(), journal, entry) == State::Torn;
}

// An entry in a folder that is not trusted is never used, so the file it was made for stays
// cut short until the user sees to it: names, once a run, each such file with its entry and
// why the folder is not trusted. The entry is only read, to find its file and to tell that
// file's state; nothing of it is written anywhere.
void TellOfUntrustedEntries(const std::string& folder, const char* distrust)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsPendingName(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string entryPath = folder + name;
        FileDescriptor journal(
            ::open(entryPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat info
        {};
        if (journal.Get() < 0 || ::fstat(journal.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        const ReadEntry read = ReadEntryOf(journal.Get());
        if (read.entry && IsCutShort(journal.Get(), *read.entry, name) && !ToldOnce(entryPath)) {
            std::fprintf(stderr,
                         "%s: \"%s\" was left cut short by a saving in place, and the save journal "
                         "entry \"%s\" made for it is not used: the folder \"%s\" %s, so its "
                         "entries are not trusted\n",
                         program_invocation_short_name, read.entry->path.c_str(), entryPath.c_str(),
                         folder.c_str(), distrust);
        }
    }
}

// The folders that may hold a journal, the user's data folder first.
std::vector<std::string> JournalFolders()
{
    std::vector<std::string> folders = {SaveCopiesFolder()};
    if (const std::string runtime = RuntimeFolder(); !runtime.empty()) {
        folders.push_back(runtime + "kolkomet/saves-in-progress/");
    }
    return folders;
}

// The absolute path of a file, its folder resolved.
std::string AbsolutePath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(FolderOf(path).c_str(), resolved)) {
        const std::string folder = resolved;
        return (folder == "/" ? "" : folder) + "/" + NameOf(path);
    }
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// Writes the entry for an open, locked file into folder; gives its path, or empty with errno.
std::string WriteEntry(const std::string& folder, int file, const struct stat& info,
                       const std::string& target, const Source& content)
{
    if (!PrepareJournalFolder(folder)) {
        return {};
    }
    if (static_cast<std::uint64_t>(info.st_size) > MaxTextFileBytes + 2) {
        errno = EFBIG;
        return {};
    }
    Entry entry;
    entry.device = static_cast<std::uint64_t>(info.st_dev);
    entry.inode = static_cast<std::uint64_t>(info.st_ino);
    entry.oldSize = static_cast<std::uint64_t>(info.st_size);
    entry.newSize = content.Size();
    entry.path = AbsolutePath(target);
    const FileSource old(file, 0, entry.oldSize);
    if (!SumsOf(old, entry, entry.oldSum, nullptr) ||
        !SumsOf(content, entry, entry.newSum, &entry.newPieces)) {
        return {};
    }
    const std::string name = EntryName(entry.device, entry.inode);
    std::optional<TemporaryFile> journal = TemporaryFile::Create(folder + name, 0600);
    if (!journal) {
        return {};
    }
    const std::string header = HeaderOf(entry);
    const int fd = journal->Fd();
    if (!WriteAll(fd, header.data(), header.size()) ||
        !ForEachChunk(old, 0, [fd](std::uint64_t, const char* data, std::size_t size) {
            return WriteAll(fd, data, size);
        })) {
        return {};
    }
    if (journal->Commit() != TemporaryFile::Outcome::Committed || !SyncFolder(folder)) {
        const int error = errno;
        ::unlink((folder + name).c_str());
        errno = error;
        return {};
    }
    return folder + name;
}

// A journal folder where an earlier entry of the file stays, and why it could not go.
struct Taken
{
    std::string folder;
    int error;
    std::string entry; // the entry that stays
};

// Brings to their end the entries that earlier writes of this file left; gives the journal
// folders where one stays, which take no new entry for the file.
std::vector<Taken> RecoverEarlierEntries(int file, const std::string& name)
{
    std::vector<Taken> taken;
    for (const std::string& folder : JournalFolders()) {
        if (!IsTrustedJournalFolder(folder)) {
            continue; // it takes no new entry either
        }
        for (const std::string& entry : {name, name + WaitingSuffix}) {
            if (RecoverEntry(folder, entry, file) == Recovery::Failed) {
                taken.push_back({folder, errno, folder + entry});
            }
        }
    }
    return taken;
}

} // namespace

void OverwriteInPlace(const std::string& shownPath, const std::string& target,
                      const Content& content)
{
    FileDescriptor file(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    // A file that may be written but not read cannot be kept in a journal; it is written as
    // it is.
    const bool readable = file.Get() >= 0 || errno != EACCES;
    if (!readable) {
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
        if (errno == EWOULDBLOCK) {
            const std::string reason = "Another program is writing the file";
            throw FileError("Cannot create file \"" + shownPath + "\". " + reason, EBUSY, reason);
        }
        throw CreateError(shownPath, errno);
    }
    const ContentSource source(content);
    std::string entry;
    if (readable) {
        const std::string name = EntryName(static_cast<std::uint64_t>(info.st_dev),
                                           static_cast<std::uint64_t>(info.st_ino));
        const std::vector<Taken> taken = RecoverEarlierEntries(file.Get(), name);
        if (::fstat(file.Get(), &info) != 0) {
            throw CreateError(shownPath, errno);
        }
        std::string failedFolder;
        std::string stayingEntry; // an earlier entry in the way, when that is why
        int failure = 0;
        for (const std::string& folder : JournalFolders()) {
            const auto stays = std::find_if(taken.begin(), taken.end(), [&folder](const Taken& t) {
                return t.folder == folder;
            });
            if (stays == taken.end()) {
                entry = WriteEntry(folder, file.Get(), info, target, source);
            } else {
                errno = stays->error;
            }
            if (!entry.empty()) {
                break;
            }
            if (failedFolder.empty()) {
                failedFolder = folder;
                failure = errno;
                stayingEntry = stays == taken.end() ? std::string() : stays->entry;
            }
        }
        static bool told = false;
        if (entry.empty() && !told && !stayingEntry.empty()) {
            told = true;
            Tell("%s: the earlier save journal entry \"%s\" stays (%s); a crash while \"%s\" is "
                 "written cannot be undone\n",
                 stayingEntry, Reason(failure), shownPath);
        } else if (entry.empty() && !told) {
            told = true;
            const char* distrust = nullptr;
            if (!IsTrustedJournalFolder(failedFolder, &distrust) && distrust) {
                std::fprintf(stderr,
                             "%s: no save journal is kept in \"%s\": the folder %s, so its "
                             "entries are not trusted; a crash while \"%s\" is written cannot be "
                             "undone\n",
                             program_invocation_short_name, failedFolder.c_str(), distrust,
                             shownPath.c_str());
            } else {
                Tell("%s: no save journal can be kept in \"%s\" (%s); a crash while \"%s\" is "
                     "written cannot be undone\n",
                     failedFolder, Reason(failure), shownPath);
            }
        }
    }
    // A filesystem without reservations is written all the same; the journal still holds.
    if (content.size > 0 &&
        ::fallocate(file.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        const int error = errno;
        if (!entry.empty()) {
            ::unlink(entry.c_str());
        }
        throw WriteError(error);
    }
    if (!WriteByTheJournal(file.Get(), source)) {
        const int error = errno;
        if (!entry.empty()) {
            FileDescriptor journal(::open(entry.c_str(), O_RDONLY | O_CLOEXEC));
            const ReadEntry read = journal.Get() >= 0 ? ReadEntryOf(journal.Get()) : ReadEntry{};
            if (read.entry &&
                WriteByTheJournal(file.Get(), FileSource(journal.Get(), read.entry->headerSize,
                                                         read.entry->oldSize))) {
                ::unlink(entry.c_str());
            }
        }
        throw WriteError(error);
    }
    if (!entry.empty()) {
        ::unlink(entry.c_str());
    }
    if (!file.Close()) {
        throw WriteError();
    }
}

namespace {

// The folders for a new text on its way, in the order they are tried: the temporary folder
// first, so that the text does not take the room its journal entry needs, then the journal
// folders.
std::vector<std::string> NewTextFolders()
{
    const char* tmp = std::getenv("TMPDIR");
    std::vector<std::string> folders = {tmp && *tmp == '/' ? std::string(tmp) + "/"
                                                           : std::string("/tmp/")};
    for (const std::string& folder : JournalFolders()) {
        folders.push_back(folder);
    }
    return folders;
}

// A new file in the first of the folders from next on that takes one; next is then the one
// after it.
std::optional<TemporaryFile> NewTextIn(std::size_t& next)
{
    const std::vector<std::string> folders = NewTextFolders();
    for (; next < folders.size(); ++next) {
        if (MakePrivateFolder(folders[next])) {
            if (std::optional<TemporaryFile> file =
                    TemporaryFile::Create(folders[next] + "new-text", 0600)) {
                ++next;
                return file;
            }
        }
    }
    return std::nullopt;
}

} // namespace

TemporaryFile NewTextFile(const std::string& shownPath, std::size_t& next)
{
    next = 0;
    std::optional<TemporaryFile> file = NewTextIn(next);
    if (!file) {
        throw CreateError(shownPath, errno);
    }
    return std::move(*file);
}

bool MoveNewText(TemporaryFile& file, std::uint64_t size, std::size_t& next)
{
    const int error = errno;
    while (std::optional<TemporaryFile> moved = NewTextIn(next)) {
        if (CopyBytes(file.Fd(), 0, size, moved->Fd())) {
            file = std::move(*moved);
            return true;
        }
    }
    errno = error;
    return false;
}

} // namespace inplace

void RecoverInterruptedSaves()
{
    for (const std::string& folder : inplace::JournalFolders()) {
        if (const char* distrust = nullptr; !inplace::IsTrustedJournalFolder(folder, &distrust)) {
            if (distrust) {
                inplace::TellOfUntrustedEntries(folder, distrust);
            }
            continue;
        }
        // One listing both sweeps the stale temporaries and finds the entries to recover.
        NoteSwept(folder);
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            const int error = errno;
            if (error != ENOENT && !inplace::ToldOnce(folder)) {
                inplace::Tell("%s: the save journal folder \"%s\" cannot be read (%s); a text "
                              "whose saving was cut short there is not put back\n",
                              folder, posix::Reason(error));
            }
            continue;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            if (RemoveIfStaleTemporary(::dirfd(dir), entry->d_name)) {
                continue;
            }
            if (inplace::IsPendingName(entry->d_name)) {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            inplace::RecoverEntry(folder, name);
        }
    }
}

} // namespace storage
