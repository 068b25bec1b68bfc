// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/WorkingFiles.h"

#include "engine/StringList.h"
#include "storage/Posix.h"
#include "storage/TextFile.h"
#include "storage/UserFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace storage {

namespace {

std::string InFolder(const std::string& folder, const char* name)
{
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// Reads one working file, or gives an empty text when it cannot be read; a file that exists
// but cannot be read is marked in unreadable.
template <typename Convert>
Text LoadOne(const std::string& folder, const char* name, WorkingFile file, unsigned which,
             unsigned& unreadable, Convert convert)
{
    if (!(which & file)) {
        return {};
    }
    try {
        return convert(ReadTextFile(InFolder(folder, name), FileKind::RegularOnly));
    } catch (const FileError& error) {
        if (error.Code() != ENOENT) {
            unreadable |= file;
        }
    } catch (const std::exception&) {
        unreadable |= file;
    }
    return {};
}

void SaveOne(const std::string& folder, const char* name, WorkingFile file, TextView text,
             const WorkingSet& set, unsigned which, SaveReport& report)
{
    if (!(which & file) || ((set.unreadable & file) && text.empty())) {
        return;
    }
    const std::string path = InFolder(folder, name);
    try {
        WriteTextFile(path, text, FileKind::RegularOnly);
        report.written |= file;
    } catch (const FileError& error) {
        report.failed |= file;
        report.failures.push_back({file, path, error.Reason()});
    } catch (const std::exception& error) {
        report.failed |= file;
        report.failures.push_back({file, path, error.what()});
    }
}

} // namespace

WorkingSet LoadWorkingFiles(const std::string& folder, unsigned which)
{
    const auto editorText = [](const Text& text) { return NormaliseLineBreaks(text); };
    // The name file may hold several lines; they come back joined by CR LF, trimmed.
    const auto nameText = [](const Text& text) {
        engine::StringList nameStore;
        nameStore.SetText(text);
        return engine::Trim(nameStore.GetText());
    };
    WorkingSet set;
    unsigned& bad = set.unreadable;
    set.critique = LoadOne(folder, CritiqueFileName, CritiqueFile, which, bad, editorText);
    set.arguments = LoadOne(folder, ArgumentsFileName, ArgumentsFile, which, bad, editorText);
    set.additions = LoadOne(folder, AdditionsFileName, AdditionsFile, which, bad, editorText);
    set.result = LoadOne(folder, ResultFileName, ResultFile, which, bad, editorText);
    set.opponentName = LoadOne(folder, NameFileName, NameFile, which, bad, nameText);
    return set;
}

WorkingSet LoadWorkingFiles(const WorkingFolders& folders, unsigned which)
{
    const unsigned old =
        folders.load == folders.save ? 0 : which & MissingWorkingFiles(folders.save);
    WorkingSet set = LoadWorkingFiles(folders.save, which & ~old);
    if (old) {
        WorkingSet before = LoadWorkingFiles(folders.load, old);
        const auto take = [&](Text WorkingSet::*field, WorkingFile file) {
            if (old & file) {
                set.*field = std::move(before.*field);
            }
        };
        take(&WorkingSet::critique, CritiqueFile);
        take(&WorkingSet::arguments, ArgumentsFile);
        take(&WorkingSet::additions, AdditionsFile);
        take(&WorkingSet::result, ResultFile);
        take(&WorkingSet::opponentName, NameFile);
        set.unreadable |= before.unreadable;
    }
    return set;
}

SaveReport SaveWorkingFiles(const std::string& folder, const WorkingSet& set, unsigned which)
{
    SaveReport report;
    SaveOne(folder, CritiqueFileName, CritiqueFile, set.critique, set, which, report);
    SaveOne(folder, ArgumentsFileName, ArgumentsFile, set.arguments, set, which, report);
    SaveOne(folder, AdditionsFileName, AdditionsFile, set.additions, set, which, report);
    SaveOne(folder, ResultFileName, ResultFile, set.result, set, which, report);
    engine::StringList nameStore;
    nameStore.SetText(engine::Trim(set.opponentName));
    SaveOne(folder, NameFileName, NameFile, nameStore.GetText(), set, which, report);
    return report;
}

namespace {

std::string WithSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

std::string Canonical(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return path;
    }
    std::string result = resolved;
    std::free(resolved);
    return WithSeparator(result);
}

bool Exists(const std::string& path)
{
    struct stat info
    {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

unsigned MissingWorkingFiles(const std::string& folder)
{
    unsigned missing = 0;
    unsigned file = 1;
    for (const char* name : WorkingFileNames) {
        missing |= Exists(InFolder(folder, name)) ? 0 : file;
        file <<= 1;
    }
    return missing;
}

namespace {

bool IsInstalled(const std::string& programFolder, const std::string& installedBinFolder)
{
    const std::string folder = Canonical(programFolder);
    if (!installedBinFolder.empty() && folder == Canonical(installedBinFolder)) {
        return true;
    }
    const std::string bin = "/bin/";
    return folder.size() > bin.size() && folder.ends_with(bin) &&
           Exists(folder + "../share/applications/kolkomet.desktop");
}

} // namespace

WorkingFolders FindWorkingFolders(const std::string& programFolder,
                                  const std::string& installedBinFolder,
                                  const std::string& xdgDataHome, const std::string& home)
{
    const std::string own = WithSeparator(programFolder);
    if (!IsInstalled(own, installedBinFolder) && ::access(own.c_str(), W_OK) == 0) {
        return WorkingFolders::Only(own);
    }
    const std::string data = UserDataFolder(xdgDataHome, home) + "kolkomet/";
    return {data, own, true, own + "../share/kolkomet/"};
}

WorkingFolders FindWorkingFolders(const std::string& installedBinFolder)
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    return FindWorkingFolders(ProgramFolder(), installedBinFolder, xdg ? xdg : "", HomeFolder());
}

namespace {

// A new user's samples are written whole into the first folder, which then takes the second
// name in one step; from there they move into the working folder, and a start that finds the
// second folder finishes the move.
constexpr const char* SamplesBeingWritten = ".kolkomet-samples.new/";
constexpr const char* SamplesWritten = ".kolkomet-samples/";

void RemoveSamplesFolder(const std::string& folder)
{
    for (const char* name : WorkingFileNames) {
        ::unlink((folder + name).c_str());
    }
    ::rmdir(folder.c_str());
}

// Moves the written samples into save, each where save has no text of that name yet.
unsigned MoveSamplesIn(const std::string& written, const std::string& save)
{
    unsigned moved = 0;
    unsigned file = 1;
    for (const char* name : WorkingFileNames) {
        const std::string from = written + name;
        if (::access(from.c_str(), F_OK) == 0) {
            if (::access((save + name).c_str(), F_OK) != 0 &&
                ::rename(from.c_str(), (save + name).c_str()) == 0) {
                moved |= file;
            } else {
                ::unlink(from.c_str());
            }
        }
        file <<= 1;
    }
    posix::SyncFolder(save);
    ::rmdir(written.c_str());
    return moved;
}

} // namespace

unsigned SeedSampleTexts(const WorkingFolders& folders)
{
    const std::string written = folders.save + SamplesWritten;
    const std::string beingWritten = folders.save + SamplesBeingWritten;
    struct stat info
    {};
    if (::lstat(written.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return MoveSamplesIn(written, folders.save); // a seeding cut short while moving in
    }
    RemoveSamplesFolder(beingWritten); // one cut short while writing
    if (folders.samples.empty() || MissingWorkingFiles(folders.save) != AllWorkingFiles ||
        MissingWorkingFiles(folders.load) != AllWorkingFiles ||
        MissingWorkingFiles(folders.samples) == AllWorkingFiles ||
        !MakePrivateFolder(folders.save) || !MakePrivateFolder(beingWritten)) {
        return 0;
    }
    for (const char* name : WorkingFileNames) {
        Text text;
        try {
            text = ReadTextFile(folders.samples + name, FileKind::RegularOnly);
        } catch (const std::exception&) {
            continue; // a sample that is missing or cannot be read leaves its text empty
        }
        try {
            WriteTextFile(beingWritten + name, text, FileKind::RegularOnly);
        } catch (const std::exception&) {
            RemoveSamplesFolder(beingWritten); // all of them or none
            return 0;
        }
    }
    if (!posix::SyncFolder(beingWritten) || ::rename(beingWritten.c_str(), written.c_str()) != 0) {
        RemoveSamplesFolder(beingWritten);
        return 0;
    }
    posix::SyncFolder(folders.save);
    return MoveSamplesIn(written, folders.save);
}

bool MakePrivateFolder(const std::string& folder)
{
    return posix::MakeFolders(folder);
}

std::string ProgramFolder()
{
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) {
        return "./";
    }
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace storage
