// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace storage {

// A new file in a folder, removed unless Commit gives it the target's name. Where the
// filesystem allows it the file has no name until then, so a crash leaves nothing behind;
// otherwise it is a hidden named file beside the target, which a later save removes when the
// process that made it is gone. It is open for reading too, so what was written can be copied
// elsewhere.
class TemporaryFile
{
public:
    // Gives nullopt, with errno set, when the folder takes no new file.
    static std::optional<TemporaryFile> Create(const std::string& target, mode_t mode);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    ~TemporaryFile();

    int Fd() const { return m_fd; }

    enum class Outcome {
        Committed,
        WriteFailed, // the new content did not reach the disk
        NotPlaced,   // it did, but could not take the target's place; the file is still open
    };

    // Flushes the file to the disk and puts it in the target's place; errno says why not.
    Outcome Commit();

private:
    explicit TemporaryFile(const std::string& target);
    std::string NamedPath() const;

    std::string m_target;
    std::string m_folder;
    std::string m_name;
    std::string m_path; // empty while the file has no name
    int m_fd = -1;
};

// Removes the named temporary files of a file name in folder (of every name when name is
// empty) that a process no longer running left behind: a crash between naming the new file
// and putting it in place.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name = {});
// The same for each of names, in one look through the folder.
void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& names);
// The same for one entry of a folder open as folderFd; says whether it was one and went.
bool RemoveIfStaleTemporary(int folderFd, const std::string& entry, const std::string& name = {});
// From now on a folder is swept once in this process for a name, and not again once swept for
// every name: for a program that runs for moments.
void SweepEachFolderOnce();
// Notes that folder was swept for name (for every name when empty); false when it had been.
bool NoteSwept(const std::string& folder, const std::string& name = {});

} // namespace storage
