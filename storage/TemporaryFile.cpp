// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/TemporaryFile.h"

#include "storage/Posix.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace storage {

using posix::FolderOf;
using posix::NameOf;

namespace {

// NamedPath builds names with this mark and IsTemporaryOf recognises them by it, so both see the
// same form.
constexpr const char* TemporaryMark = ".tmp-";

// Whether entry is a named temporary file ".NAME.tmp-PID-N" of name (of any name when name is
// empty), and of which process.
bool IsTemporaryOf(const std::string& entry, const std::string& name, pid_t* pid)
{
    const std::string_view mark = TemporaryMark;
    // With a name, the mark must follow ".NAME" at once, e.g. entry ".notes.tmp-42-3" and name
    // "notes" give at = 6; without one, it is the first mark after the leading dot.
    const std::size_t at = name.empty() ? entry.find(mark, 1) : name.size() + 1;
    if (entry.size() < 2 || entry[0] != '.' || at == std::string::npos ||
        entry.compare(1, name.size(), name) != 0 || entry.compare(at, mark.size(), mark) != 0) {
        return false;
    }
    const char* first = entry.data() + at + mark.size();
    const char* last = entry.data() + entry.size();
    // The PID digits must be followed by "-" and the counter: "42-3" gives pid 42, with stop on
    // the "-".
    const auto [stop, error] = std::from_chars(first, last, *pid);
    return error == std::errc() && stop != last && *stop == '-';
}

bool g_sweepOnce = false;
// The folders swept, without a closing slash, each with the name it was swept for.
std::vector<std::pair<std::string, std::string>> g_swept;

} // namespace

void SweepEachFolderOnce()
{
    g_sweepOnce = true;
}

bool NoteSwept(const std::string& folder, const std::string& name)
{
    // Until SweepEachFolderOnce is called, every sweep goes ahead and nothing is recorded.
    if (!g_sweepOnce) {
        return true;
    }
    std::string path = folder;
    // Closing slashes are trimmed so "/a/b/" and "/a/b" count as one folder; "/" itself stays.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    for (const auto& [swept, sweptName] : g_swept) {
        // A sweep for every name covers any later name; a sweep for one name covers only that
        // name, not a later sweep for every name.
        if (swept == path && (sweptName.empty() || sweptName == name)) {
            return false;
        }
    }
    g_swept.emplace_back(std::move(path), name);
    return true;
}

bool RemoveIfStaleTemporary(int folderFd, const std::string& entry, const std::string& name)
{
    pid_t pid = 0;
    // The file goes only when its PID is not this process and kill reports no such process; EPERM
    // means the process lives under another user, so the file stays.
    return IsTemporaryOf(entry, name, &pid) && pid != ::getpid() && ::kill(pid, 0) != 0 &&
           errno == ESRCH && ::unlinkat(folderFd, entry.c_str(), 0) == 0;
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    if (!NoteSwept(folder, name)) {
        return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        RemoveIfStaleTemporary(::dirfd(dir), entry->d_name, name);
    }
    ::closedir(dir);
}

void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> unswept;
    for (const std::string& name : names) {
        // Names already swept are dropped, and the rest are noted as swept before the folder is
        // read.
        if (NoteSwept(folder, name)) {
            unswept.push_back(name);
        }
    }
    // When every name was swept already, the folder is not opened.
    DIR* dir = unswept.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        for (const std::string& name : unswept) {
            // The entry is gone, so the other names are not tried against it.
            if (RemoveIfStaleTemporary(::dirfd(dir), entry->d_name, name)) {
                break;
            }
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
    // Each attempt takes a new counter value; only EEXIST tries again, up to 100 times, and any
    // other error stops.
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
    // The last path tried belongs to some other file, so it is cleared to keep the destructor from
    // unlinking it.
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
    // The old contents of this object end up in taken, whose destructor closes and unlinks them.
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
    // Commit clears m_path after the rename, so a committed target is never unlinked here.
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
}

TemporaryFile::Outcome TemporaryFile::Commit()
{
    // The data is flushed before the file is named, so the target's new name never points at
    // unflushed bytes.
    if (::fsync(m_fd) != 0) {
        return Outcome::WriteFailed;
    }
    if (m_path.empty()) {
        // Unnamed: give it a name of its own first, then rename that over the target.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::string named = NamedPath();
            // Following the /proc link gives the open unnamed file itself a name; EEXIST tries the
            // next counter value.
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
    // On failure m_path stays set, so the destructor removes the named copy while the descriptor
    // stays open.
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
    // The counter is shared by every instance, so names differ within the process and the PID
    // keeps processes apart: pid 42, folder "/d", name "notes" give "/d/.notes.tmp-42-0", then
    // "-1".
    static unsigned counter = 0;
    return m_folder + "/." + m_name + TemporaryMark + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

} // namespace storage
