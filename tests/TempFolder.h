// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder
{
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    // The folder with a trailing separator.
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

// Sets an environment variable, or unsets it for nullptr, until the end of its scope.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value);
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();

private:
    std::string m_name;
    std::string m_old;
    bool m_wasSet;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// The names in a folder, sorted.
std::string ListFolder(const std::string& path);

// An access control list as the kernel keeps it (system.posix_acl_access): the owner rw, the
// user other with otherRights, the owning group r, the mask and others as given. Rights are
// the 0-7 of rwx.
std::string AccessControlList(uid_t other, unsigned otherRights, unsigned mask,
                              unsigned others = 0);

// Takes every descriptor but `leave` under a limit lowered to at most 512; gives them back, and
// the limit, at its end.
class TakenDescriptors
{
public:
    explicit TakenDescriptors(int leave);
    TakenDescriptors(const TakenDescriptors&) = delete;
    TakenDescriptors& operator=(const TakenDescriptors&) = delete;
    ~TakenDescriptors() { GiveBack(); }

    void GiveBack();

private:
    rlimit m_saved{};
    std::vector<int> m_taken;
};
