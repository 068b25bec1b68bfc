#include "storage/TextFile.h"

#include "engine/HugePages.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace storage {

namespace {

constexpr int MaxLinkDepth = 40;
constexpr const char* TemporaryMark = ".tmp-";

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

FileError NotRegularError(const std::string& path, bool forWriting)
{
    return FileError(std::string(forWriting ? "Cannot create file \"" : "Cannot open file \"") +
                         path + "\". Not a regular file",
                     EINVAL, "Not a regular file");
}

FileError WriteError()
{
    return FileError("Stream write error", EIO);
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    int Get() const { return m_fd; }
    // Closes the file and reports whether everything written reached it.
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Reads into buffer until it is full or the end comes; a pipe without data is waited for.
// Returns the bytes read.
std::size_t ReadUpTo(int fd, char* buffer, std::size_t size)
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
            ::poll(&wait, 1, -1);
        } else if (errno != EINTR) {
            throw FileError("Stream read error", errno);
        }
    }
    return done;
}

// The code units of a file in the program's format, read straight into the text: an optional
// FF FE, then UTF-16 little-endian up to the first U+0000; a last odd byte is ignored. At most
// MaxTextFileBytes are read.
Text ReadText(const std::string& path, int fd, const struct stat& info)
{
    constexpr std::size_t Chunk = 1 << 20;
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > MaxTextFileBytes) {
        throw OpenError(path, EFBIG);
    }
    unsigned char head[2];
    if (ReadUpTo(fd, reinterpret_cast<char*>(head), 2) < 2) {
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
        const std::size_t got = ReadUpTo(fd, reinterpret_cast<char*>(text.data()) + bytes, room);
        bytes += got;
        if (got < room) {
            break;
        }
        want = std::max(want, Chunk);
    }
    if (bytes > MaxTextFileBytes) {
        throw OpenError(path, EFBIG);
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
    }
    return text;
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
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// FF FE and the text's code units, little-endian, written from the text itself.
bool WriteText(int fd, TextView text)
{
    if (!WriteAll(fd, "\xFF\xFE", 2)) {
        return false;
    }
    if constexpr (std::endian::native == std::endian::little) {
        return WriteAll(fd, reinterpret_cast<const char*>(text.data()), 2 * text.size());
    } else {
        std::string bytes(2 * text.size(), '\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
        return WriteAll(fd, bytes.data(), bytes.size());
    }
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

// The descriptor a path names when it is one of the program's own open streams:
// "/dev/stdout" 1, "/dev/stderr" 2, "/dev/fd/N" and "/proc/self/fd/N" N.
std::optional<int> OpenStreamOf(const std::string& path)
{
    int fd = -1;
    if (path == "/dev/stdout") {
        fd = 1;
    } else if (path == "/dev/stderr") {
        fd = 2;
    } else {
        for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
            if (path.starts_with(prefix) && path.size() > prefix.size()) {
                const char* first = path.data() + prefix.size();
                const char* last = path.data() + path.size();
                const auto [stop, error] = std::from_chars(first, last, fd);
                if (error != std::errc() || stop != last) {
                    fd = -1;
                }
            }
        }
    }
    if (fd < 0 || ::fcntl(fd, F_GETFD) == -1) {
        return std::nullopt;
    }
    return fd;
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
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0) {
            return path;
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    throw CreateError(shownPath, ELOOP);
}

// Truncates and writes a file where it is: a device, a pipe, or a regular file that cannot
// be replaced.
void WriteInPlace(const std::string& shownPath, const std::string& target, TextView text)
{
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) {
        throw CreateError(shownPath, errno);
    }
    if (!WriteText(file.Get(), text) || !file.Close()) {
        throw WriteError();
    }
}

bool IsOwnTemporaryOf(const std::string& entry, const std::string& name, pid_t* pid)
{
    const std::string prefix = "." + name + TemporaryMark;
    if (!entry.starts_with(prefix)) {
        return false;
    }
    const char* first = entry.data() + prefix.size();
    const char* last = entry.data() + entry.size();
    const auto [stop, error] = std::from_chars(first, last, *pid);
    return error == std::errc() && stop != last && *stop == '-';
}

// Removes the named temporary files of a target that a process no longer running left
// behind (a crash in the middle of a save).
void RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        if (IsOwnTemporaryOf(entry->d_name, name, &pid) && pid != ::getpid() &&
            ::kill(pid, 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// A new file beside the target that takes the target's place only when Commit succeeds.
// Where the filesystem allows it the file has no name until then, so a crash leaves nothing
// behind; otherwise it is a hidden named file, removed unless committed.
class TemporaryFile
{
public:
    // Gives nullopt errors through errno: the folder takes no new file.
    static std::optional<TemporaryFile> Create(const std::string& target, mode_t mode)
    {
        TemporaryFile file(target);
        RemoveStaleTemporaries(file.m_folder, file.m_name);
        // The unnamed file is named later through /proc.
        if (::access("/proc/self/fd", X_OK) == 0) {
            file.m_fd = ::open(file.m_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
            if (file.m_fd >= 0) {
                return file;
            }
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            file.m_path = file.NamedPath();
            file.m_fd = ::open(file.m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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

    TemporaryFile(TemporaryFile&& other) noexcept
        : m_target(std::move(other.m_target)), m_folder(std::move(other.m_folder)),
          m_name(std::move(other.m_name)), m_path(std::move(other.m_path)), m_fd(other.m_fd)
    {
        other.m_fd = -1;
        other.m_path.clear();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }

    int Fd() const { return m_fd; }

    enum class Outcome {
        Committed,
        WriteFailed, // the new content did not reach the disk
        NotPlaced,   // it did, but could not take the target's place
    };

    // Flushes the file to the disk and puts it in the target's place.
    Outcome Commit()
    {
        if (::fsync(m_fd) != 0) {
            return Outcome::WriteFailed;
        }
        if (m_path.empty()) {
            // Unnamed: give it a name of its own first, then rename that over the target.
            const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
            for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
                const std::string named = NamedPath();
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) ==
                    0) {
                    m_path = named;
                } else if (errno != EEXIST) {
                    return Outcome::NotPlaced;
                }
            }
            if (m_path.empty()) {
                return Outcome::NotPlaced;
            }
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            return Outcome::WriteFailed;
        }
        if (::rename(m_path.c_str(), m_target.c_str()) != 0) {
            return Outcome::NotPlaced;
        }
        m_path.clear();
        return Outcome::Committed;
    }

private:
    explicit TemporaryFile(const std::string& target)
        : m_target(target), m_folder(FolderOf(target)), m_name(NameOf(target))
    {}

    // A hidden name beside the target, new for every call: ".NAME.tmp-PID-N".
    std::string NamedPath() const
    {
        static unsigned counter = 0;
        return m_folder + "/." + m_name + TemporaryMark + std::to_string(::getpid()) + "-" +
               std::to_string(counter++);
    }

    std::string m_target;
    std::string m_folder;
    std::string m_name;
    std::string m_path; // empty while the file has no name
    int m_fd = -1;
};

void SyncFolder(const std::string& folder)
{
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) {
        ::fsync(dir.Get());
    }
}

// Replaces a regular file, or creates a new one, so that a reader sees either the old
// content or the whole new one. Where that would change what the user did not ask for (the
// owner, other hard links) or the folder takes no new file, an existing file is written in
// place instead.
void WriteReplacing(const std::string& shownPath, const std::string& target, TextView text,
                    const struct stat* existing)
{
    const mode_t mode = existing ? existing->st_mode & 07777 : 0666;
    if (existing && existing->st_nlink > 1) {
        WriteInPlace(shownPath, target, text);
        return;
    }
    std::optional<TemporaryFile> temporary = TemporaryFile::Create(target, mode);
    if (!temporary) {
        if (!existing) {
            throw CreateError(shownPath, errno);
        }
        WriteInPlace(shownPath, target, text);
        return;
    }
    if (existing) {
        if ((existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) &&
            ::fchown(temporary->Fd(), existing->st_uid, existing->st_gid) != 0) {
            temporary.reset();
            WriteInPlace(shownPath, target, text);
            return;
        }
        ::fchmod(temporary->Fd(), mode);
    }
    if (!WriteText(temporary->Fd(), text)) {
        throw WriteError();
    }
    switch (temporary->Commit()) {
    case TemporaryFile::Outcome::Committed:
        SyncFolder(FolderOf(target));
        return;
    case TemporaryFile::Outcome::WriteFailed:
        throw WriteError();
    case TemporaryFile::Outcome::NotPlaced:
        if (!existing) {
            throw CreateError(shownPath, errno);
        }
        temporary.reset();
        WriteInPlace(shownPath, target, text);
        return;
    }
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

Text ReadTextFile(const std::string& path, FileKind accept)
{
    struct stat info
    {};
    const FileDescriptor file = OpenToRead(path, accept, info);
    return ReadText(path, file.Get(), info);
}

std::string ReadFileBytes(const std::string& path)
{
    struct stat info
    {};
    const FileDescriptor file = OpenToRead(path, FileKind::Any, info);
    return ReadStreamBytes(path, file.Get());
}

void WriteTextFile(const std::string& path, TextView text, FileKind accept)
{
    if (accept == FileKind::Any) {
        if (const auto stream = OpenStreamOf(path)) {
            if (!WriteText(*stream, text)) {
                throw WriteError();
            }
            return;
        }
    }
    const std::string target = FollowLinks(path, path);
    struct stat info
    {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            throw CreateError(path, errno);
        }
        WriteReplacing(path, target, text, nullptr);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        throw CreateError(path, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        if (accept == FileKind::RegularOnly) {
            throw NotRegularError(path, true);
        }
        WriteInPlace(path, target, text);
        return;
    }
    // An existing file that may not be written stays as it is, even where its folder would
    // allow replacing it.
    FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (probe.Get() < 0) {
        throw CreateError(path, errno);
    }
    WriteReplacing(path, target, text, &info);
}

Text NormaliseLineBreaks(TextView text)
{
    Text result;
    result.reserve(text.size() + text.size() / 16);
    std::size_t from = 0;
    for (std::size_t i = text.find_first_of(u"\r\n"); i != TextView::npos;
         i = text.find_first_of(u"\r\n", from)) {
        result.append(text.substr(from, i - from));
        result.append(engine::CrLf);
        from = i + 1;
        if (text[i] == u'\r' && from < text.size() && text[from] == u'\n') {
            ++from;
        }
    }
    result.append(text.substr(from));
    return result;
}

Text NormaliseLineBreaks(Text&& text)
{
    // Most texts already break their lines with CR LF only; they are handed back as they are.
    const TextView view = text;
    for (std::size_t i = view.find_first_of(u"\r\n"); i != TextView::npos;
         i = view.find_first_of(u"\r\n", i + 2)) {
        if (view[i] == u'\n' || i + 1 == view.size() || view[i + 1] != u'\n') {
            return NormaliseLineBreaks(view);
        }
    }
    return std::move(text);
}

} // namespace storage
