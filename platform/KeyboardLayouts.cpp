// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/KeyboardLayouts.h"

#include "platform/Display.h"

#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <string_view>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

// The index of the layout field among the five NUL-separated fields of _XKB_RULES_NAMES.
constexpr int LayoutField = 2; // rules, model, layout, variant, options
// At most this many groups of a key are read.
constexpr int MaxGroups = 4;

// The US keyboard's letters and digits by X key code (evdev key code + 8).
constexpr struct
{
    // Key code of the row's first key; the row's keys follow on consecutive codes, so 24 is 'Q'
    // and 33 is 'P'.
    std::uint32_t first;
    const char* keys;
} UsKeyboardRows[] = {
    {10, "1234567890"},
    {24, "QWERTYUIOP"},
    {38, "ASDFGHJKL"},
    {52, "ZXCVBNM"},
};

// The shortcut letter of a keysym: Latin letters in either case, and digits.
char LetterOfKeySym(std::uint32_t keySym)
{
    // Keysyms of Latin letters and digits equal their ASCII codes, so lower case is mapped to
    // upper by offset.
    if (keySym >= 'a' && keySym <= 'z') {
        return static_cast<char>(keySym - 'a' + 'A');
    }
    if ((keySym >= 'A' && keySym <= 'Z') || (keySym >= '0' && keySym <= '9')) {
        return static_cast<char>(keySym);
    }
    return 0;
}

char LetterOfLayout(const KeySymbols& symbols)
{
    // The unshifted level is tried first, then the shifted one.
    const char first = LetterOfKeySym(symbols.level1);
    return first ? first : LetterOfKeySym(symbols.level2);
}

// The configured layouts in group order, from the root window's _XKB_RULES_NAMES.
QStringList ConfiguredLayouts(Display* display)
{
    // True asks for an existing atom only; None means the server has no such names, so no layouts.
    const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (names == None) {
        return {};
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length 1024 is in 32-bit units.
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024,
                                          False, XA_STRING, &type, &format, &count, &after, &data);
    QStringList layouts;
    if (status == Success && data && format == 8) {
        // Fields like "evdev\0pc105\0us,ru\0,\0" split at NUL give "us,ru" as field 2, then the
        // layouts "us" and "ru".
        const QList<QByteArray> fields =
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count))
                .split('\0');
        if (fields.size() > LayoutField) {
            layouts = QString::fromLatin1(fields[LayoutField]).split(QLatin1Char(','));
        }
    }
    // data is freed whatever the status or format.
    if (data) {
        XFree(data);
    }
    return layouts;
}

int CurrentGroup(Display* display)
{
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) {
        return -1;
    }
    // -1 on failure, which ShortCutLetter and IsUsEnglishLayout treat as no active group.
    return state.group;
}

void LockGroupOf(const char* layout)
{
    Display* display = ApplicationX11Display();
    if (!display) {
        return;
    }
    // Nothing is done when the layout is not configured or there is no X11 display.
    const auto group = ConfiguredLayouts(display).indexOf(QLatin1String(layout));
    if (group < 0) {
        return;
    }
    XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(group));
    // Waits until the server has handled the lock before returning.
    XSync(display, False);
}

} // namespace

char ShortCutLetter(const std::vector<KeySymbols>& layouts, int activeLayout, std::uint32_t keyCode)
{
    // Order: the active layout, then every layout in group order, then the US key position. A
    // Cyrillic letter on key 24 gives no letter of its own, so a configured Latin layout, or the
    // US row, gives 'Q'.
    if (activeLayout >= 0 && static_cast<std::size_t>(activeLayout) < layouts.size()) {
        if (const char letter = LetterOfLayout(layouts[static_cast<std::size_t>(activeLayout)])) {
            return letter;
        }
    }
    for (const KeySymbols& symbols : layouts) {
        if (const char letter = LetterOfLayout(symbols)) {
            return letter;
        }
    }
    for (const auto& row : UsKeyboardRows) {
        const std::string_view keys = row.keys;
        if (keyCode >= row.first && keyCode < row.first + keys.size()) {
            return keys[keyCode - row.first];
        }
    }
    return 0;
}

// The key map is fetched afresh for every key, so a layout configured meanwhile counts.
char XkbKeyboardLayouts::ShortCutLetterOfKey(std::uint32_t scanCode)
{
    Display* display = ApplicationX11Display();
    // X key codes fit in one byte; larger codes give no letter.
    if (!display || scanCode > 255) {
        return 0;
    }
    XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!map) {
        return 0;
    }
    std::vector<KeySymbols> layouts;
    const auto keyCode = static_cast<KeyCode>(scanCode);
    // A map without types or symbols, or a key code outside the server's range, leaves layouts
    // empty, so only the US rows can answer.
    if (map->map && map->map->types && map->map->key_sym_map && keyCode >= map->min_key_code &&
        keyCode <= map->max_key_code) {
        const int groups = std::min<int>(XkbKeyNumGroups(map, keyCode), MaxGroups);
        for (int group = 0; group < groups; ++group) {
            const int width = XkbKeyGroupWidth(map, keyCode, group);
            const auto symbol = [&](int level) -> std::uint32_t {
                // A level beyond the group's width gives 0, which is no letter.
                return level < width
                           ? static_cast<std::uint32_t>(XkbKeySymEntry(map, keyCode, level, group))
                           : 0;
            };
            layouts.push_back({symbol(0), symbol(1)});
        }
    }
    // The map is freed before the letter is chosen; layouts holds copies of the keysyms.
    XkbFreeKeyboard(map, 0, True);
    return ShortCutLetter(layouts, CurrentGroup(display), scanCode);
}

bool XkbKeyboardLayouts::IsUsEnglishLayout()
{
    Display* display = ApplicationX11Display();
    if (!display) {
        return false;
    }
    const QStringList layouts = ConfiguredLayouts(display);
    const int group = CurrentGroup(display);
    // True only when the active group's configured layout is named exactly "us"; false when the
    // state or the names cannot be read.
    return group >= 0 && group < layouts.size() && layouts[group] == QLatin1String("us");
}

void XkbKeyboardLayouts::ActivateRussianLayout()
{
    LockGroupOf("ru");
}

void XkbKeyboardLayouts::ActivateUsEnglishLayout()
{
    LockGroupOf("us");
}

} // namespace platform
