// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/Text.h"

#include <string>
#include <vector>

namespace storage {

// The working files as bits of a set.
enum WorkingFile : unsigned {
    CritiqueFile = 1,
    ArgumentsFile = 2,
    AdditionsFile = 4,
    ResultFile = 8,
    NameFile = 16,
    AllWorkingFiles = 31,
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
    unsigned unreadable = 0;

    bool operator==(const WorkingSet&) const = default;
};

inline constexpr const char* CritiqueFileName = "Text.txt";
inline constexpr const char* ArgumentsFileName = "Arguments.txt";
inline constexpr const char* AdditionsFileName = "Additions.txt";
inline constexpr const char* ResultFileName = "Result.txt";
inline constexpr const char* NameFileName = "HisName.txt";
inline constexpr const char* WorkingFileNames[] = {CritiqueFileName, ArgumentsFileName,
                                                   AdditionsFileName, ResultFileName, NameFileName};

// Reads the files of folder named by which; a file that cannot be read, for whatever reason,
// leaves its text empty. Only regular files are read.
WorkingSet LoadWorkingFiles(const std::string& folder, unsigned which = AllWorkingFiles);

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
    unsigned written = 0;              // the files now holding their text
    unsigned failed = 0;               // the files that could not be written
    std::vector<SaveFailure> failures; // why, for each of them
};

// Writes the files of folder named by which; a file that cannot be written is skipped. A file
// of set.unreadable whose text is empty is left alone. Only regular files are written.
SaveReport SaveWorkingFiles(const std::string& folder, const WorkingSet& set,
                            unsigned which = AllWorkingFiles);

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
WorkingSet LoadWorkingFiles(const WorkingFolders& folders, unsigned which = AllWorkingFiles);

// The working files that are not in folder.
unsigned MissingWorkingFiles(const std::string& folder);

// A new user's first start: when neither folders.save nor folders.load holds any of the five
// working files, the sample texts in folders.samples are copied into folders.save, all of
// them or, where one cannot be written (a full disk), none; a start after one cut short
// finishes it. Gives the files copied.
unsigned SeedSampleTexts(const WorkingFolders& folders);

// Makes a folder and any missing parents, each new one with mode 0700; says whether it is
// there now.
bool MakePrivateFolder(const std::string& folder);

} // namespace storage
