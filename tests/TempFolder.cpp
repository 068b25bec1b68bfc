// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "TempFolder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// Each test process keeps its data folder (the copies of files written in place among it) in
// a folder of its own, never in the user's.
[[maybe_unused]] const bool g_dataFolderOfItsOwn = [] {
    // A function-local static lives until the process exits, so XDG_DATA_HOME names an existing
    // folder for every test and is removed only when statics are destroyed; the lambda runs during
    // static initialisation, before any test starts.
    static TempFolder dataHome;
    ::setenv("XDG_DATA_HOME", dataHome.Path().c_str(), 1);
    return true;
}();

} // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name)
{
    const char* old = std::getenv(name);
    m_wasSet = old != nullptr;
    // The old value is copied because the pointer from getenv may be invalidated by the setenv or
    // unsetenv below; m_wasSet keeps an unset variable apart from one set to an empty string, so
    // the destructor restores either exactly.
    m_old = old ? old : "";
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_wasSet) {
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kolkomet-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = pattern + "/";
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind silently.
    std::filesystem::remove_all(m_path, ignored);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto& name : names) {
        // Names are joined by single spaces in sorted order, so "b.txt" and "a.txt" give "a.txt
        // b.txt", and an empty folder gives an empty string.
        list += (list.empty() ? "" : " ") + name;
    }
    return list;
}

std::string AccessControlList(uid_t other, unsigned otherRights, unsigned mask, unsigned others)
{
    std::string acl;
    // Appends the low `bytes` bytes of value, least significant first, so put(2, 4) appends 02 00
    // 00 00.
    const auto put = [&acl](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            acl.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
        }
    };
    put(2, 4); // version
    const struct
    {
        std::uint32_t tag, rights, id;
    } entries[] = {{0x01, 6, ~0u},
                   {0x02, otherRights, other},
                   {0x04, 4, ~0u},
                   {0x10, mask, ~0u},
                   {0x20, others, ~0u}};
    // Each entry is a two-byte tag, two-byte rights and four-byte id, so the five entries after
    // the four-byte header make 44 bytes; only the entry for `other` carries an id other than all
    // ones.
    for (const auto& entry : entries) {
        put(entry.tag, 2);
        put(entry.rights, 2);
        put(entry.id, 4);
    }
    return acl;
}

TakenDescriptors::TakenDescriptors(int leave)
{
    ::getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit lowered = m_saved;
    lowered.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 512);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    // Opens until the limit stops it, so every free slot below the lowered limit is taken;
    // O_CLOEXEC keeps these out of any program a test executes.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        m_taken.push_back(fd);
    }
    // Closing the last `leave` descriptors opened frees exactly that many slots, e.g. two for
    // leave 2.
    for (int i = 0; i < leave && !m_taken.empty(); ++i) {
        ::close(m_taken.back());
        m_taken.pop_back();
    }
}

void TakenDescriptors::GiveBack()
{
    for (const int fd : m_taken) {
        ::close(fd);
    }
    // Clearing makes a second call, such as the destructor's after an explicit GiveBack, close
    // nothing.
    m_taken.clear();
    ::setrlimit(RLIMIT_NOFILE, &m_saved);
}
