// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace storage {

// The folder with a trailing separator.
std::string WithSeparator(std::string folder);

// The user's home folder: HOME, or the password database's entry when HOME is unset or
// empty; empty when neither names one.
std::string HomeFolder();

// The user's data folder with a trailing separator: xdgDataHome when it is absolute, else
// home/.local/share/.
std::string UserDataFolder(const std::string& xdgDataHome, const std::string& home);
// The same from this process's environment.
std::string UserDataFolder();

// Makes a folder and any missing parents, each new one with mode 0700; says whether it is
// there now.
bool MakePrivateFolder(const std::string& folder);

// Whether a path is a folder (not a link to one) that the user owns and no one else may write.
bool IsPrivateFolder(const std::string& folder);

// The user's runtime folder (XDG_RUNTIME_DIR) with a trailing separator, when it is a private
// folder; else empty.
std::string RuntimeFolder();

// Where copies of files being overwritten in place are kept until the write is done: a folder
// of the user's own that no one else may enter, in the user's data folder.
std::string SaveCopiesFolder();

} // namespace storage
