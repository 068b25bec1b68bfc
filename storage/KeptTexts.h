// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/WorkingFiles.h"

#include <string>
#include <vector>

namespace storage {

// Texts that could not be saved when the program ended with no one to ask (the session's end,
// a signal, a lost display) are kept in a folder of their own until the next start tells the
// user where they are.

// Writes the texts of set named by which, under their usual names, into a new folder in the
// data folder's kolkomet/unsaved/, or else in the runtime folder's kolkomet-unsaved/; gives
// that folder, with a trailing separator, or an empty text when neither took them whole.
std::string KeepUnsavedTexts(const WorkingSet& set, WorkingFileSet which);

// A folder of kept texts.
struct KeptTexts
{
    std::string folder;           // with a trailing separator
    WorkingFileSet which;         // the working files it holds, under their usual names
    bool emptiedAtLogout = false; // in the runtime folder, which the session's end empties
};

// The folders of kept texts that the user has not been told of, oldest first; each is given
// once.
std::vector<KeptTexts> TakeUntoldKeptTexts();

} // namespace storage
