// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/KeptTexts.h"

#include <QString>

#include <vector>

namespace ui {

// What the next start tells of texts an earlier end kept because it could not save them: each
// text by the name the window gives it (caption) and the file it is in, that a folder the
// session's end empties is emptied then, and how to get a text back. Empty when the folders
// hold no text.
QString KeptTextsMessage(const std::vector<storage::KeptTexts>& kept,
                         QString (*caption)(storage::WorkingFile));

} // namespace ui
