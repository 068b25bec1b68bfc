// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/KeptTexts.h"

#include "storage/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage {

namespace {

// Marks a folder of kept texts whose place the user has not been told yet.
constexpr const char* UntoldMark = ".untold";

// The folders that hold folders of kept texts, the first choice first: the data folder, which
// outlives the session, then the runtime folder, which its end empties.
std::vector<std::string> KeepingFolders()
{
    std::vector<std::string> folders{UserDataFolder() + "kolkomet/unsaved/"};
    if (const std::string runtime = RuntimeFolder(); !runtime.empty()) {
        folders.push_back(runtime + "kolkomet-unsaved/");
    }
    return folders;
}

// The working files a folder holds.
WorkingFileSet FilesIn(const std::string& folder)
{
    WorkingFileSet which;
    for (const WorkingFile file : EveryWorkingFile) {
        if (::access((folder + WorkingFileNames[IndexOf(file)]).c_str(), F_OK) == 0) {
            which |= file;
        }
    }
    return which;
}

// A new folder in parent named after the local time, such as 2026-12-16T21-05-03/, with -02,
// -03, … after it when one of that name is there, so that the names sort as the ends came;
// empty when none can be made.
std::string MakeNewFolder(const std::string& parent)
{
    if (!MakePrivateFolder(parent)) {
        return {};
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "kept";
    if (::localtime_r(&now, &local)) {
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &local);
    }
    for (int number = 1; number < 100; ++number) {
        std::string folder = parent + stamp;
        if (number > 1) {
            folder += number < 10 ? "-0" : "-";
            folder += std::to_string(number);
        }
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return folder + "/";
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

bool Mark(const std::string& folder)
{
    const int file =
        ::open((folder + UntoldMark).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return file >= 0 && ::fsync(file) == 0 && ::close(file) == 0;
}

} // namespace

std::string KeepUnsavedTexts(const WorkingSet& set, WorkingFileSet which)
{
    WorkingSet texts = set;
    texts.unreadable = {}; // a text that could not be read has no file here to spare
    for (const std::string& parent : KeepingFolders()) {
        std::string folder = MakeNewFolder(parent);
        if (folder.empty()) {
            continue;
        }
        if (SaveWorkingFiles(folder, texts, which).failed.Empty() && Mark(folder)) {
            return folder;
        }
    }
    return {};
}

std::vector<KeptTexts> TakeUntoldKeptTexts()
{
    std::vector<KeptTexts> told;
    const std::vector<std::string> parents = KeepingFolders();
    for (const std::string& parent : parents) {
        DIR* entries = ::opendir(parent.c_str());
        if (!entries) {
            continue;
        }
        std::vector<std::string> untold;
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            if (name[0] != '.' && ::access((parent + name + "/" + UntoldMark).c_str(), F_OK) == 0) {
                untold.push_back(name);
            }
        }
        ::closedir(entries);
        std::sort(untold.begin(), untold.end()); // the names sort as the ends came
        for (const std::string& name : untold) {
            const std::string folder = parent + name + "/";
            ::unlink((folder + UntoldMark).c_str());
            told.push_back({folder, FilesIn(folder), parent != parents.front()});
        }
    }
    return told;
}

} // namespace storage
