// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/Text.h"
#include "storage/Reading.h"
#include "storage/UserFolders.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <mutex>

#include <string>
#include <vector>

namespace storage {

// One of the five working files.
enum class WorkingFile : unsigned {
    Critique = 1,
    Arguments = 2,
    Additions = 4,
    Result = 8,
    Name = 16,
};

// The five in the order of their names in WorkingFileNames.
inline constexpr WorkingFile EveryWorkingFile[] = {WorkingFile::Critique, WorkingFile::Arguments,
                                                   WorkingFile::Additions, WorkingFile::Result,
                                                   WorkingFile::Name};

// A file's place in EveryWorkingFile and WorkingFileNames.
constexpr std::size_t IndexOf(WorkingFile file)
{
    return static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(file)));
}

// A set of working files.
class WorkingFileSet
{
public:
    constexpr WorkingFileSet() = default;
    constexpr WorkingFileSet(WorkingFile file) : m_bits(static_cast<unsigned>(file)) {}

    constexpr bool Has(WorkingFile file) const
    {
        return (m_bits & static_cast<unsigned>(file)) != 0;
    }
    constexpr bool Empty() const { return m_bits == 0; }
    constexpr explicit operator bool() const { return m_bits != 0; }

    constexpr WorkingFileSet operator|(WorkingFileSet other) const
    {
        return Bits(m_bits | other.m_bits);
    }
    constexpr WorkingFileSet operator&(WorkingFileSet other) const
    {
        return Bits(m_bits & other.m_bits);
    }
    // The files of this set that are not in other.
    constexpr WorkingFileSet Without(WorkingFileSet other) const
    {
        return Bits(m_bits & ~other.m_bits);
    }
    constexpr WorkingFileSet& operator|=(WorkingFileSet other) { return *this = *this | other; }
    constexpr WorkingFileSet& operator&=(WorkingFileSet other) { return *this = *this & other; }
    constexpr bool operator==(const WorkingFileSet&) const = default;

    static constexpr WorkingFileSet All() { return Bits(31); }

private:
    static constexpr WorkingFileSet Bits(unsigned bits)
    {
        WorkingFileSet set;
        set.m_bits = bits;
        return set;
    }

    unsigned m_bits = 0;
};

constexpr WorkingFileSet operator|(WorkingFile a, WorkingFile b)
{
    return WorkingFileSet(a) | b;
}

inline constexpr WorkingFileSet AllWorkingFiles = WorkingFileSet::All();

// The working files read whole in a form other than a save's (without FF FE, with lone line
// breaks, a name with spaces around it), each with the stamp of the bytes that were read, by
// the position of its bit.
struct OtherForms
{
    WorkingFileSet files;
    std::array<ReadStamp, 5> stamps{};

    bool operator==(const OtherForms&) const = default;
};

// The five texts kept between runs.
struct WorkingSet
{
    engine::Text critique;
    engine::Text arguments;
    engine::Text additions;
    engine::Text result;
    engine::Text opponentName;
    // The files that exist but could not be read (a pipe, a device, no right to read, too
    // large, a read error). Saving leaves them as they are while their text is empty.
    WorkingFileSet unreadable{};
    // Of those, the files that needed more memory than the process may have.
    WorkingFileSet outOfMemory{};
    OtherForms otherForms{};
    // A new user's sample texts are still to be copied in (SeedSampleTexts could not): the end
    // then makes no file of a text that was not typed into, so that a later start copies them.
    bool samplesOwed = false;

    bool operator==(const WorkingSet&) const = default;
};

// The text of set that file holds.
engine::Text& TextOf(WorkingSet& set, WorkingFile file);

inline constexpr const char* CritiqueFileName = "Text.txt";
inline constexpr const char* ArgumentsFileName = "Arguments.txt";
inline constexpr const char* AdditionsFileName = "Additions.txt";
inline constexpr const char* ResultFileName = "Result.txt";
inline constexpr const char* NameFileName = "HisName.txt";
inline constexpr const char* WorkingFileNames[] = {CritiqueFileName, ArgumentsFileName,
                                                   AdditionsFileName, ResultFileName, NameFileName};

// Reads the files of folder named by which; a file that cannot be read, for whatever reason,
// leaves its text empty. Only regular files are read.
WorkingSet LoadWorkingFiles(const std::string& folder, WorkingFileSet which = AllWorkingFiles);

// A working file that could not be written, and why.
struct SaveFailure
{
    WorkingFile file;
    std::string path;
    std::string reason;

    bool operator==(const SaveFailure&) const = default;
};

// What a save did.
struct SaveReport
{
    WorkingFileSet written;            // the files now holding their text
    WorkingFileSet failed;             // the files that could not be written
    std::vector<SaveFailure> failures; // why, for each of them
};

// Writes the files of folder named by which; a file that cannot be written is skipped. A file
// of set.unreadable whose text is empty is left alone. Only regular files are written.
SaveReport SaveWorkingFiles(const std::string& folder, const WorkingSet& set,
                            WorkingFileSet which = AllWorkingFiles);

// Descriptors held back for saving: they are closed for the length of a save, so that it finds
// them free even when connections from outside have taken every other one.
class SpareDescriptors
{
public:
    explicit SpareDescriptors(int count = 16);
    ~SpareDescriptors();
    SpareDescriptors(const SpareDescriptors&) = delete;
    SpareDescriptors& operator=(const SpareDescriptors&) = delete;

    // Frees the spares until the guard ends, then takes back as many as are free.
    class Released
    {
    public:
        explicit Released(SpareDescriptors& spares) : m_spares(spares)
        {
            const std::lock_guard<std::mutex> lock(s_releasing);
            ++s_released;
            m_spares.Close();
        }
        ~Released()
        {
            m_spares.Take();
            --s_released;
        }
        Released(const Released&) = delete;
        Released& operator=(const Released&) = delete;

    private:
        SpareDescriptors& m_spares;
    };
    [[nodiscard]] Released Release() { return Released(*this); }

    int Held() const { return static_cast<int>(m_held.size()); }
    // Whether a save has spares released now, in any thread: whoever takes descriptors for
    // others waits until it is over.
    static bool AnyReleased() { return s_released.load() > 0; }
    // Runs take, which opens descriptors for others, unless a save has spares released now;
    // no save releases them while it runs. Says whether it ran.
    template <typename Take>
    static bool WhileNoneReleased(Take take)
    {
        const std::lock_guard<std::mutex> lock(s_releasing);
        if (AnyReleased()) {
            return false;
        }
        take();
        return true;
    }

private:
    void Take();
    void Close();

    int m_count;
    std::vector<int> m_held;
    static inline std::atomic<int> s_released{0};
    static inline std::mutex s_releasing;
};

// The folder of the running executable, with a trailing separator.
std::string ProgramFolder();

// Where the working files of a copy of the program live.
struct WorkingFolders
{
    std::string save; // where they are written, with a trailing separator
    std::string load; // where a text not yet in save is read from: save, or the program's folder
    bool perUser = false; // save is the user's data folder, made when first saved
    std::string samples;  // the sample texts an installed copy ships, or empty

    // The working files of one folder.
    static WorkingFolders Only(const std::string& folder) { return {folder, folder, false, {}}; }
};

// A copy run from a folder of its own (the build folder, an unpacked copy) keeps its working
// files beside the executable. An installed copy (its folder is installedBinFolder, or the bin
// folder of a prefix holding share/applications/kolkomet.desktop), or one whose folder the user
// cannot write, keeps them in the user's data folder: xdgDataHome/kolkomet/, or
// home/.local/share/kolkomet/ when xdgDataHome is empty or not absolute. A text that folder
// does not hold yet is read from the program's folder. An installed copy's sample texts are in
// share/kolkomet/ beside its bin folder.
WorkingFolders FindWorkingFolders(const std::string& programFolder,
                                  const std::string& installedBinFolder,
                                  const std::string& xdgDataHome, const std::string& home);

// The working folders of this process, from its environment; without HOME, the home folder
// is the password database's.
WorkingFolders FindWorkingFolders(const std::string& installedBinFolder);

// Reads each working file named by which from folders.save, or from folders.load while save
// does not hold it yet, as LoadWorkingFiles of one folder reads.
WorkingSet LoadWorkingFiles(const WorkingFolders& folders, WorkingFileSet which = AllWorkingFiles);

// The files of forms whose bytes in folder are still those that were read, so that rewriting
// them in a save's form changes nothing but the form.
WorkingFileSet StillInOtherForm(const std::string& folder, const OtherForms& forms);

// The working files that are not in folder.
WorkingFileSet MissingWorkingFiles(const std::string& folder);

// What a start did with a new user's sample texts.
struct Seeding
{
    WorkingFileSet copied;
    bool failed = false;       // they were due and could not be copied; a later start tries again
    bool failedBefore = false; // an earlier start could not copy them either
    std::string reason;        // why, where failed
};

// A new user's first start: when neither folders.save nor folders.load holds any of the five
// working files, the sample texts in folders.samples are copied into folders.save, all of
// them or, where one cannot be written (a full disk), none; then they are owed, and each later
// start copies those whose file is still missing until one succeeds. A start after one cut
// short finishes it.
Seeding SeedSampleTexts(const WorkingFolders& folders);

// Whether the sample texts are still to be copied into folders.save.
bool SamplesOwed(const WorkingFolders& folders);

} // namespace storage
