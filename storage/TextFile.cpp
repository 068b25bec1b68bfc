#include "storage/TextFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage {

namespace {

constexpr int MaxLinkDepth = 40;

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
    return FileError("Cannot open file \"" + path + "\". " + Reason(error));
}

FileError CreateError(const std::string& path, int error)
{
    return FileError("Cannot create file \"" + path + "\". " + Reason(error));
}

FileError WriteError()
{
    return FileError("Stream write error");
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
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

std::string Encode(TextView text)
{
    std::string bytes;
    bytes.resize(2 + 2 * text.size());
    bytes[0] = static_cast<char>(0xFF);
    bytes[1] = static_cast<char>(0xFE);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 + 2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[3 + 2 * i] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

Text Decode(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t offset = bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE ? 2 : 0;
    Text text;
    text.resize((bytes.size() - offset) / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[offset + 2 * i] | (data[offset + 2 * i + 1] << 8));
    }
    if (const auto nul = text.find(u'\0'); nul != Text::npos) {
        text.resize(nul);
    }
    return text;
}

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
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

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path finally names, following symbolic links; a dangling link gives the path
// it points at.
std::string FollowLinks(std::string path)
{
    for (int depth = 0; depth < MaxLinkDepth; ++depth) {
        struct stat info
        {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return path;
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    return path;
}

// Writes a device, a pipe or anything else that is not a regular file in place.
void WriteInPlace(const std::string& shownPath, const std::string& target, const std::string& bytes)
{
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) {
        throw CreateError(shownPath, errno);
    }
    if (!WriteAll(file.Get(), bytes) || !file.Close()) {
        throw WriteError();
    }
}

// A temporary file beside the target that is removed unless it has been renamed over it.
class TemporaryFile
{
public:
    TemporaryFile(const std::string& shownPath, const std::string& target, mode_t mode)
    {
        static unsigned counter = 0;
        const std::string folder = FolderOf(target);
        const std::string name = target.substr(target.rfind('/') + 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path = folder + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++);
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd >= 0 || errno != EEXIST) {
                break;
            }
        }
        if (m_fd < 0) {
            throw CreateError(shownPath, errno);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_renamed) {
            ::unlink(m_path.c_str());
        }
    }

    int Fd() const { return m_fd; }

    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

    bool RenameTo(const std::string& target)
    {
        m_renamed = ::rename(m_path.c_str(), target.c_str()) == 0;
        return m_renamed;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

void SyncFolder(const std::string& folder)
{
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) {
        ::fsync(dir.Get());
    }
}

// Replaces a regular file, or creates a new one, so that a reader sees either the old
// content or the whole new one.
void WriteReplacing(const std::string& shownPath, const std::string& target,
                    const std::string& bytes, const struct stat* existing)
{
    const mode_t mode = existing ? existing->st_mode & 07777 : 0666;
    TemporaryFile temporary(shownPath, target, mode);
    if (existing) {
        if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored =
                ::fchown(temporary.Fd(), existing->st_uid, existing->st_gid);
        }
        ::fchmod(temporary.Fd(), mode);
    }
    if (!WriteAll(temporary.Fd(), bytes) || ::fsync(temporary.Fd()) != 0 || !temporary.Close()) {
        throw WriteError();
    }
    if (!temporary.RenameTo(target)) {
        throw CreateError(shownPath, errno);
    }
    SyncFolder(FolderOf(target));
}

} // namespace

Text ReadTextFile(const std::string& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) {
        throw OpenError(path, errno);
    }
    struct stat info
    {};
    if (::fstat(file.Get(), &info) != 0) {
        throw OpenError(path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw OpenError(path, EISDIR);
    }
    std::string bytes;
    if (S_ISREG(info.st_mode)) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw FileError("Stream read error");
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return Decode(bytes);
}

void WriteTextFile(const std::string& path, TextView text)
{
    const std::string bytes = Encode(text);
    const std::string target = FollowLinks(path);
    struct stat info
    {};
    if (::stat(target.c_str(), &info) != 0) {
        WriteReplacing(path, target, bytes, nullptr);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        WriteInPlace(path, target, bytes);
        return;
    }
    // An existing file that may not be written stays as it is, even where its folder would
    // allow replacing it.
    FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (probe.Get() < 0) {
        throw CreateError(path, errno);
    }
    WriteReplacing(path, target, bytes, &info);
}

Text NormaliseLineBreaks(TextView text)
{
    Text result;
    result.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r') {
            result.append(engine::CrLf);
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
        } else if (c == u'\n') {
            result.append(engine::CrLf);
        } else {
            result.push_back(c);
        }
    }
    return result;
}

} // namespace storage
