// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <QString>

class QKeyEvent;

namespace ui {

// A key with its modifiers as one 16-bit value: the virtual-key code in the low byte, plus
// 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt. Ctrl+X is 0x4058 (16472).
using ShortCut = std::uint16_t;

inline constexpr ShortCut ShiftBit = 0x2000;
inline constexpr ShortCut CtrlBit = 0x4000;
inline constexpr ShortCut AltBit = 0x8000;

class ShortCutTextError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// The value of a key text: "Shift+", "Ctrl+" (or "^") and "Alt+" in any order, then a key
// name, without regard to case. «Shift+Del» → 8238, «ctrl+ins» → 16429. Unknown text throws.
ShortCut TextToShortCut(std::string_view text);

// The text a menu shows for a value: «Ctrl+X», «F9», «Esc».
QString ShortCutToText(ShortCut shortCut);

// Gives the Latin letter or digit a key stands for by its native scan code, or 0.
using LetterOfKeyFn = std::function<char(std::uint32_t scanCode)>;

// The value of a key press, or nothing for a key the program has no name for. A key that
// gives no Latin letter or digit in the active layout is named, while Ctrl or Alt is held, by
// letterOfKey: Ctrl+«ф» is Ctrl+A.
std::optional<ShortCut> ShortCutOf(const QKeyEvent& event, const LetterOfKeyFn& letterOfKey = {});

// Whether AltGr is held during the key press.
bool IsAltGrHeld(const QKeyEvent& event);

} // namespace ui
