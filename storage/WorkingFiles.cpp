// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/WorkingFiles.h"

#include "engine/StringList.h"
#include "storage/Posix.h"
#include "storage/TextFile.h"
#include "storage/UserFolders.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace storage {

namespace {

// An empty folder gives the bare name, which is relative to the current directory.
std::string InFolder(const std::string& folder, const char* name)
{
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// Reads one working file, or gives an empty text when it cannot be read; a file that exists
// but cannot be read is marked in set.unreadable. A file read whole whose bytes are not those
// a save of its text would write is marked in set.otherForms. convert makes the text shown of
// the text read, and saved the text a save writes of the text shown.
template <typename Convert, typename Saved>
Text LoadOne(const std::string& folder, const char* name, WorkingFile file, WorkingFileSet which,
             WorkingSet& set, Convert convert, Saved saved)
{
    // A file outside which stays empty and is marked nowhere.
    if (!which.Has(file)) {
        return {};
    }
    try {
        ReadStamp stamp;
        Text read = ReadTextFile(InFolder(folder, name), FileKind::RegularOnly, stamp);
        // convert takes its text by value, so read is copied to keep the bytes read for the
        // comparison below.
        Text shown = convert(Text(read));
        // A file read whole counts as in another form when it is unmarked, or when the text a save
        // would write of it differs from what was read.
        if (stamp.whole && (!stamp.marked || saved(shown) != read)) {
            set.otherForms.files |= file;
            set.otherForms.stamps[IndexOf(file)] = stamp;
        }
        return shown;
    } catch (const FileError& error) {
        // A missing file (ENOENT) is not unreadable, so a later save may create it.
        if (error.Code() != ENOENT) {
            set.unreadable |= file;
        }
    } catch (const std::bad_alloc&) {
        set.unreadable |= file;
        set.outOfMemory |= file;
    } catch (const std::exception&) {
        set.unreadable |= file;
    }
    return {};
}

// The name file as a save writes it: the name trimmed, its lines each ended by CR LF.
Text SavedName(TextView name)
{
    engine::StringList nameStore;
    nameStore.SetText(engine::Trim(name));
    return nameStore.GetText();
}

void SaveOne(const std::string& folder, const char* name, WorkingFile file, TextView text,
             const WorkingSet& set, WorkingFileSet which, SaveReport& report)
{
    // An unreadable file with empty text is left as it is rather than emptied. Once text is typed
    // into it, it is written.
    if (!which.Has(file) || (set.unreadable.Has(file) && text.empty())) {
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

WorkingSet LoadWorkingFiles(const std::string& folder, WorkingFileSet which)
{
    // Texts shown in the editor have their line breaks normalised, and a save writes the shown
    // text as it is. A file with lone line breaks therefore differs from its saved form.
    const auto editorText = [](Text&& text) {
        return engine::NormaliseLineBreaks(std::move(text));
    };
    // The lambda returns a reference, so comparing to the shown text makes no copy.
    const auto asShown = [](const Text& text) -> const Text& { return text; };
    // The name file may hold several lines; they come back joined by CR LF, trimmed.
    const auto nameText = [](const Text& text) {
        // Lines are split and rejoined by StringList before trimming. SavedName then re-trims and
        // rejoins, so a name round-trips only when its file already has that shape.
        engine::StringList nameStore;
        nameStore.SetText(text);
        return engine::Trim(nameStore.GetText());
    };
    WorkingSet set;
    set.critique =
        LoadOne(folder, CritiqueFileName, WorkingFile::Critique, which, set, editorText, asShown);
    set.arguments =
        LoadOne(folder, ArgumentsFileName, WorkingFile::Arguments, which, set, editorText, asShown);
    set.additions =
        LoadOne(folder, AdditionsFileName, WorkingFile::Additions, which, set, editorText, asShown);
    set.result =
        LoadOne(folder, ResultFileName, WorkingFile::Result, which, set, editorText, asShown);
    set.opponentName =
        LoadOne(folder, NameFileName, WorkingFile::Name, which, set, nameText, SavedName);
    return set;
}

// Name and any value outside the enum both reach opponentName after the switch.
Text& TextOf(WorkingSet& set, WorkingFile file)
{
    switch (file) {
    case WorkingFile::Critique:
        return set.critique;
    case WorkingFile::Arguments:
        return set.arguments;
    case WorkingFile::Additions:
        return set.additions;
    case WorkingFile::Result:
        return set.result;
    case WorkingFile::Name:
        break;
    }
    return set.opponentName;
}

WorkingSet LoadWorkingFiles(const WorkingFolders& folders, WorkingFileSet which)
{
    // This is worked out before anything is read, from the folders as they are on disk.
    const bool owed = SamplesOwed(folders);
    // old holds the requested files that save lacks, and only while load is another folder. With
    // Result.txt and HisName.txt missing from save, old is Result|Name and the other three come
    // from save.
    const WorkingFileSet old =
        folders.load == folders.save ? WorkingFileSet() : which & MissingWorkingFiles(folders.save);
    WorkingSet set = LoadWorkingFiles(folders.save, which.Without(old));
    if (old) {
        // Only the unreadable and outOfMemory marks are carried over from before. Its otherForms
        // are dropped, so files read from load never count as in another form.
        WorkingSet before = LoadWorkingFiles(folders.load, old);
        for (const WorkingFile file : EveryWorkingFile) {
            if (old.Has(file)) {
                TextOf(set, file) = std::move(TextOf(before, file));
            }
        }
        set.unreadable |= before.unreadable;
        set.outOfMemory |= before.outOfMemory;
    }
    set.samplesOwed = owed;
    return set;
}

SaveReport SaveWorkingFiles(const std::string& folder, const WorkingSet& set, WorkingFileSet which)
{
    SaveReport report;
    // The files are written independently: a failure on one is recorded and the rest are still
    // tried.
    SaveOne(folder, CritiqueFileName, WorkingFile::Critique, set.critique, set, which, report);
    SaveOne(folder, ArgumentsFileName, WorkingFile::Arguments, set.arguments, set, which, report);
    SaveOne(folder, AdditionsFileName, WorkingFile::Additions, set.additions, set, which, report);
    SaveOne(folder, ResultFileName, WorkingFile::Result, set.result, set, which, report);
    // The name is written in its saved form, trimmed with CR LF line ends.
    SaveOne(folder, NameFileName, WorkingFile::Name, SavedName(set.opponentName), set, which,
            report);
    return report;
}

WorkingFileSet StillInOtherForm(const std::string& folder, const OtherForms& forms)
{
    WorkingFileSet still;
    for (const WorkingFile file : EveryWorkingFile) {
        const std::size_t index = IndexOf(file);
        if (forms.files.Has(file) &&
            StampOfFile(InFolder(folder, WorkingFileNames[index])) == forms.stamps[index]) {
            still |= file;
        }
    }
    return still;
}

namespace {

std::string Canonical(const std::string& path)
{
    // With a null buffer realpath allocates the result, which is released with free. A path that
    // cannot be resolved comes back as given, without a separator added.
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
    // lstat counts a dangling link, or any other kind of entry, as present.
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

WorkingFileSet MissingWorkingFiles(const std::string& folder)
{
    WorkingFileSet missing;
    for (const WorkingFile file : EveryWorkingFile) {
        if (!Exists(InFolder(folder, WorkingFileNames[IndexOf(file)]))) {
            missing |= file;
        }
    }
    return missing;
}

namespace {

bool IsInstalled(const std::string& programFolder, const std::string& installedBinFolder)
{
    // There are two tests. The first is equality with the configured bin folder. The second is a
    // folder ending in "/bin/" whose prefix holds the desktop file: "/usr/local/bin/" checks
    // "/usr/local/bin/../share/applications/kolkomet.desktop". The size test excludes "/bin/"
    // itself.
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
    // A copy that is not installed and whose folder is writable keeps everything there, with no
    // samples.
    if (!IsInstalled(own, installedBinFolder) && ::access(own.c_str(), W_OK) == 0) {
        return WorkingFolders::Only(own);
    }
    const std::string data = UserDataFolder(xdgDataHome, home) + "kolkomet/";
    // Save goes to the per-user folder, while load stays the program's folder. The samples path is
    // set here even for an uninstalled copy whose folder is read-only.
    return {data, own, true, own + "../share/kolkomet/"};
}

WorkingFolders FindWorkingFolders(const std::string& installedBinFolder)
{
    // An unset variable is passed as empty, and a relative one passes through; UserDataFolder
    // ignores both.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    return FindWorkingFolders(ProgramFolder(), installedBinFolder, xdg ? xdg : "", HomeFolder());
}

namespace {

// A new user's samples are written whole into the first folder, which then takes the second
// name in one step; from there they move into the working folder, and a start that finds the
// second folder finishes the move. Where they cannot be written, an empty file says they are
// owed until a start copies them.
constexpr const char* SamplesBeingWritten = ".kolkomet-samples.new/";
constexpr const char* SamplesWritten = ".kolkomet-samples/";
constexpr const char* SamplesOwedMark = ".kolkomet-samples.owed";

void RemoveSamplesFolder(const std::string& folder)
{
    // Only the five working names are removed, and errors are ignored. rmdir fails when anything
    // else remains in the folder.
    for (const char* name : WorkingFileNames) {
        ::unlink((folder + name).c_str());
    }
    ::rmdir(folder.c_str());
}

// Moves the written samples into save, each where save has no text of that name yet.
WorkingFileSet MoveSamplesIn(const std::string& written, const std::string& save)
{
    // A sample whose name save already holds is deleted instead of moved, so the text in save is
    // kept.
    WorkingFileSet moved;
    for (const WorkingFile file : EveryWorkingFile) {
        const char* name = WorkingFileNames[IndexOf(file)];
        const std::string from = written + name;
        if (::access(from.c_str(), F_OK) == 0) {
            if (::access((save + name).c_str(), F_OK) != 0 &&
                ::rename(from.c_str(), (save + name).c_str()) == 0) {
                moved |= file;
            } else {
                ::unlink(from.c_str());
            }
        }
    }
    // The renames are synced before the owed mark goes. If a crash comes first, the mark remains,
    // and the next start copies only what is still missing.
    posix::SyncFolder(save);
    ::rmdir(written.c_str());
    ::unlink((save + SamplesOwedMark).c_str());
    return moved;
}

// Says that the samples are owed; false where even that cannot be written.
bool MarkSamplesOwed(const std::string& save)
{
    // O_NOFOLLOW refuses a link at the mark's path. Without O_TRUNC an existing mark is left as it
    // is, and the mark stays an empty file.
    const int fd =
        ::open((save + SamplesOwedMark).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return posix::SyncFolder(save);
}

bool IsOwedMark(const std::string& save)
{
    struct stat info
    {};
    // Only a regular file counts as the mark.
    return ::lstat((save + SamplesOwedMark).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool SamplesOwed(const WorkingFolders& folders)
{
    // Nothing is owed when there is no samples folder or it holds none of the five files.
    if (folders.samples.empty() || MissingWorkingFiles(folders.samples) == AllWorkingFiles) {
        return false;
    }
    // The samples are owed when the mark exists, or when neither save nor load holds any working
    // file.
    return IsOwedMark(folders.save) || (MissingWorkingFiles(folders.save) == AllWorkingFiles &&
                                        MissingWorkingFiles(folders.load) == AllWorkingFiles);
}

Seeding SeedSampleTexts(const WorkingFolders& folders)
{
    const std::string written = folders.save + SamplesWritten;
    const std::string beingWritten = folders.save + SamplesBeingWritten;
    struct stat info
    {};
    // A finished folder means an earlier start renamed it but did not finish moving. That move is
    // completed without checking whether samples are owed.
    if (::lstat(written.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        Seeding finished; // a seeding cut short while moving in
        finished.copied = MoveSamplesIn(written, folders.save);
        return finished;
    }
    // A folder left half-written is discarded, so its files never reach save.
    RemoveSamplesFolder(beingWritten); // one cut short while writing
    if (!SamplesOwed(folders)) {
        return {};
    }
    Seeding seeding;
    // This is read before any failure below writes the mark again.
    seeding.failedBefore = IsOwedMark(folders.save);
    // Owed since an earlier start: the texts typed meanwhile stay, the others come.
    const WorkingFileSet missing = MissingWorkingFiles(folders.save);
    const auto fail = [&](const std::string& reason) {
        // The lambda removes the partial folder, writes the mark and returns a copy of seeding as
        // it stands.
        RemoveSamplesFolder(beingWritten); // all of them or none
        MarkSamplesOwed(folders.save);
        seeding.failed = true;
        seeding.reason = reason;
        return seeding;
    };
    if (!MakePrivateFolder(folders.save) || !MakePrivateFolder(beingWritten)) {
        return fail(std::strerror(errno));
    }
    // Only files missing from save are copied, so texts typed since an earlier failed start stay.
    for (const WorkingFile file : EveryWorkingFile) {
        const char* name = WorkingFileNames[IndexOf(file)];
        if (!missing.Has(file)) {
            continue;
        }
        Text text;
        try {
            text = ReadTextFile(folders.samples + name, FileKind::RegularOnly);
        } catch (const std::exception&) {
            continue; // a sample that is missing or cannot be read leaves its text empty
        }
        try {
            WriteTextFile(beingWritten + name, text, FileKind::RegularOnly);
        } catch (const FileError& error) {
            return fail(error.Reason());
        } catch (const std::exception& error) {
            return fail(error.what());
        }
    }
    // The folder is synced before the rename so that its files are on disk before it takes the
    // finished name. A later start then sees either the discarded ".new" folder or the complete
    // one.
    if (!posix::SyncFolder(beingWritten) || ::rename(beingWritten.c_str(), written.c_str()) != 0) {
        return fail(std::strerror(errno));
    }
    // This makes the rename itself durable before the move begins.
    posix::SyncFolder(folders.save);
    seeding.copied = MoveSamplesIn(written, folders.save);
    return seeding;
}

std::string ProgramFolder()
{
    // readlink adds no terminator, so the string is cut to the length returned.
    // "/usr/bin/kolkomet" gives "/usr/bin/".
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) {
        // Without a readable /proc/self/exe the current directory stands in.
        return "./";
    }
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

// The spares are taken at once, as many as open succeeds for, up to count.
SpareDescriptors::SpareDescriptors(int count) : m_count(count)
{
    Take();
}

SpareDescriptors::~SpareDescriptors()
{
    Close();
}

void SpareDescriptors::Take()
{
    // Opening stops at the first failure, keeping what is held. Released's destructor calls this
    // again to refill as many as are free.
    while (static_cast<int>(m_held.size()) < m_count) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        m_held.push_back(fd);
    }
}

void SpareDescriptors::Close()
{
    // The list is cleared so that a later Close, from the destructor, does not close the same
    // numbers again.
    for (const int fd : m_held) {
        ::close(fd);
    }
    m_held.clear();
}

} // namespace storage
