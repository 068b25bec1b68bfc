// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace storage {

namespace {

// Unset and set-but-empty variables both come back empty, so callers treat them alike.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string WithSeparator(std::string folder)
{
    // An empty folder becomes "/": "" gives "/", "/tmp" gives "/tmp/", and "/tmp/" is returned
    // unchanged.
    if (folder.empty() || folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

std::string HomeFolder()
{
    if (std::string home = Environment("HOME"); !home.empty()) {
        return home;
    }
    // sysconf gives -1 when the system states no limit, and then a 16384-byte buffer is used. The
    // entry counts only when the call returns 0 and sets found with a home folder.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

std::string UserDataFolder(const std::string& xdgDataHome, const std::string& home)
{
    // A relative XDG_DATA_HOME is ignored. With "data" and "/home/a" the result is
    // "/home/a/.local/share/"; an empty home gives "/.local/share/".
    if (!xdgDataHome.empty() && xdgDataHome.front() == '/') {
        return WithSeparator(xdgDataHome);
    }
    return WithSeparator(home.empty() ? std::string("/") : home) + ".local/share/";
}

std::string UserDataFolder()
{
    return UserDataFolder(Environment("XDG_DATA_HOME"), HomeFolder());
}

bool IsPrivateFolder(const std::string& folder)
{
    struct stat info
    {};
    // lstat does not follow links, so a link to a folder fails S_ISDIR. Mask 022 is the group and
    // other write bits.
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

std::string RuntimeFolder()
{
    const std::string runtime = Environment("XDG_RUNTIME_DIR");
    // A runtime folder that is relative, or not private, counts as absent.
    if (runtime.empty() || runtime.front() != '/' || !IsPrivateFolder(runtime)) {
        return {};
    }
    return WithSeparator(runtime);
}

std::string SaveCopiesFolder()
{
    return UserDataFolder() + "kolkomet/saves-in-progress/";
}

bool MakePrivateFolder(const std::string& folder)
{
    std::string path;
    std::size_t from = 0;
    // Each pass makes the prefix up to the next slash, searching past the current one. "/a/b"
    // makes "/a" and then "/a/b". A folder that exists already gives EEXIST and keeps its own
    // mode.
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
    // stat follows links, and the mode is not checked, so this only says that a folder is
    // reachable there.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace storage
