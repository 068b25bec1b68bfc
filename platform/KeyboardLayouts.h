// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// The symbols of one key in one layout at its first two shift levels, as X keysyms.
struct KeySymbols
{
    std::uint32_t level1 = 0;
    std::uint32_t level2 = 0;
};

// The Latin letter ('A' to 'Z') or digit a key stands for in shortcuts: that of the active
// layout when it has one there; otherwise that of another configured layout for the same key,
// in layout order; otherwise the key's place on a US keyboard, from its X key code. 0 when
// none applies. A Russian «ф» key (code 38) gives 'A' under "ru" alone as under "us,ru".
char ShortCutLetter(const std::vector<KeySymbols>& layouts, int activeLayout,
                    std::uint32_t keyCode);

// The keyboard layouts switched around clipboard writes.
class KeyboardLayouts
{
public:
    virtual ~KeyboardLayouts() = default;

    // Whether the active layout is US English (handle 0x04090409).
    virtual bool IsUsEnglishLayout() = 0;
    // Makes Russian ("00000419") the active layout, where it is configured.
    virtual void ActivateRussianLayout() = 0;
    // Makes US English ("00000409") the active layout, where it is configured.
    virtual void ActivateUsEnglishLayout() = 0;
    // ShortCutLetter of a key by its native scan code (the X key code); 0 where unknown.
    virtual char ShortCutLetterOfKey(std::uint32_t scanCode) = 0;
};

// Layouts of the X server's keyboard extension, on the display Qt is connected to. The layout
// list is the layout field of the root window's _XKB_RULES_NAMES ("us,ru": group 0 is US
// English, group 1 Russian); the active layout is the current keyboard group. Without an X
// display (the offscreen platform) nothing is US English and nothing is switched.
class XkbKeyboardLayouts : public KeyboardLayouts
{
public:
    bool IsUsEnglishLayout() override;
    void ActivateRussianLayout() override;
    void ActivateUsEnglishLayout() override;
    char ShortCutLetterOfKey(std::uint32_t scanCode) override;
};

} // namespace platform
