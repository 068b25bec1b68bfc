// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A text of units code units drawn from seed: Cyrillic letters, spaces and CR LF, so that no
// two blocks of two texts are alike by chance. Seed 0 gives units × «н».
inline std::u16string SeededText(std::size_t units, std::uint32_t seed)
{
    std::u16string text(units, u'н');
    if (seed == 0) {
        return text;
    }
    std::uint32_t state = seed;
    for (char16_t& unit : text) {
        state = state * 134775813u + 1;
        const std::uint32_t draw = state >> 16;
        unit = draw % 16 == 0   ? u' '
               : draw % 61 == 0 ? u'\n'
                                : static_cast<char16_t>(0x430 + draw % 32);
    }
    return text;
}

// The bytes of a file in the program's format: FF FE and the text's units, little-endian.
inline std::string FileBytesOf(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}
