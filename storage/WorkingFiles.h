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

// Reads the files of folder named by which; a file that cannot be read, for whatever reason,
// leaves its text empty. Only regular files are read.
WorkingSet LoadWorkingFiles(const std::string& folder, unsigned which = AllWorkingFiles);

// What a save did.
struct SaveReport
{
    unsigned written = 0;            // the files now holding their text
    std::vector<std::string> errors; // why the others, that were not left alone, were not
};

// Writes the files of folder named by which; a file that cannot be written is skipped. A file
// of set.unreadable whose text is empty is left alone. Only regular files are written.
SaveReport SaveWorkingFiles(const std::string& folder, const WorkingSet& set,
                            unsigned which = AllWorkingFiles);

// The folder of the running executable, with a trailing separator.
std::string ProgramFolder();

} // namespace storage
