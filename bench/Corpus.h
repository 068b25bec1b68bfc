// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/Text.h"

#include <cstddef>

namespace bench {

// A Russian forum post of about size code units: sentences of 3 to 8 words with assorted
// terminators, commas, line breaks, blank lines and the odd double space. The same size
// always gives the same text.
engine::Text RussianPost(std::size_t size);

// count retorts, one a line, every fifth carrying the name mask "****".
engine::Text Arguments(int count);

} // namespace bench
