#pragma once

#include "engine/Text.h"

#include <string>

namespace storage {

// The five texts kept between runs.
struct WorkingSet
{
    engine::Text critique;
    engine::Text arguments;
    engine::Text additions;
    engine::Text result;
    engine::Text opponentName;

    bool operator==(const WorkingSet&) const = default;
};

inline constexpr const char* CritiqueFileName = "Text.txt";
inline constexpr const char* ArgumentsFileName = "Arguments.txt";
inline constexpr const char* AdditionsFileName = "Additions.txt";
inline constexpr const char* ResultFileName = "Result.txt";
inline constexpr const char* NameFileName = "HisName.txt";

// Reads the five files of folder; a file that cannot be read leaves its text empty.
WorkingSet LoadWorkingFiles(const std::string& folder);

// Writes the five files of folder; a file that cannot be written is skipped silently.
void SaveWorkingFiles(const std::string& folder, const WorkingSet& set);

// The folder of the running executable, with a trailing separator.
std::string ProgramFolder();

} // namespace storage
