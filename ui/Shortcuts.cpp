// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Shortcuts.h"

#include <QKeyEvent>

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace ui {

namespace {

// One row ties a key's text name to its code in a ShortCut's low byte and to Qt's key; each lookup
// takes the first matching row, so the two Enter rows both come out as the name "Enter" and the
// code 0x0D.
struct NamedKey
{
    const char* name;
    std::uint8_t code;
    Qt::Key key;
};

// The named keys besides letters, digits and F1 to F12.
constexpr std::array<NamedKey, 16> NamedKeys = {{
    {"BkSp", 0x08, Qt::Key_Backspace},
    {"Tab", 0x09, Qt::Key_Tab},
    {"Enter", 0x0D, Qt::Key_Return},
    {"Esc", 0x1B, Qt::Key_Escape},
    {"Space", 0x20, Qt::Key_Space},
    {"PgUp", 0x21, Qt::Key_PageUp},
    {"PgDn", 0x22, Qt::Key_PageDown},
    {"End", 0x23, Qt::Key_End},
    {"Home", 0x24, Qt::Key_Home},
    {"Left", 0x25, Qt::Key_Left},
    {"Up", 0x26, Qt::Key_Up},
    {"Right", 0x27, Qt::Key_Right},
    {"Down", 0x28, Qt::Key_Down},
    {"Ins", 0x2D, Qt::Key_Insert},
    {"Del", 0x2E, Qt::Key_Delete},
    {"Enter", 0x0D, Qt::Key_Enter}, // the keypad's Enter; the name gives the main one
}};

// F1 to F12 take the twelve codes from this one up, so F9 is 0x78.
constexpr std::uint8_t F1Code = 0x70;

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The strict size test leaves at least one character after the prefix, so a bare "Ctrl+" or "^" is
// not taken as a modifier and is instead looked up as a key name.
bool ConsumePrefix(std::string_view& text, std::string_view prefix)
{
    if (text.size() > prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix)) {
        text.remove_prefix(prefix.size());
        return true;
    }
    return false;
}

std::optional<std::uint8_t> KeyCodeOfName(std::string_view name)
{
    // One letter or digit is its upper-case ASCII code, which is the key's code too: "x" gives
    // 0x58. The size check comes first, so a bare "f" is the letter F, not a function key.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        return static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
        int f = 0;
        const char* last = name.data() + name.size();
        const auto [stop, error] = std::from_chars(name.data() + 1, last, f);
        // from_chars must take every character after the F, and a leading zero is turned away:
        // "F9" gives 0x78, while "F09", "F13" and "F1x" fall through to the table, which has none
        // of them.
        if (error == std::errc() && stop == last && f >= 1 && f <= 12 && name[1] != '0') {
            return static_cast<std::uint8_t>(F1Code + f - 1);
        }
    }
    for (const NamedKey& key : NamedKeys) {
        if (EqualsIgnoringCase(name, key.name)) {
            return key.code;
        }
    }
    return std::nullopt;
}

QString NameOfKeyCode(std::uint8_t code)
{
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) {
        return QString(QChar(code));
    }
    if (code >= F1Code && code < F1Code + 12) {
        return QStringLiteral("F%1").arg(code - F1Code + 1);
    }
    for (const NamedKey& key : NamedKeys) {
        if (key.code == code) {
            return QString::fromLatin1(key.name);
        }
    }
    // A code with no name is shown as '#' and its decimal value, so 0x90 gives "#144".
    return QStringLiteral("#%1").arg(code);
}

std::optional<std::uint8_t> KeyCodeOfQtKey(int key)
{
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
        return static_cast<std::uint8_t>(key); // Qt's codes are ASCII here
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        return static_cast<std::uint8_t>(F1Code + (key - Qt::Key_F1));
    }
    // Qt's Return and keypad Enter both come out as 0x0D.
    for (const NamedKey& named : NamedKeys) {
        if (named.key == key) {
            return named.code;
        }
    }
    return std::nullopt;
}

} // namespace

ShortCut TextToShortCut(std::string_view text)
{
    // The whole text is copied for the error message, because the view is shortened as modifiers
    // are taken off.
    const std::string whole(text);
    ShortCut modifiers = 0;
    // Modifiers are taken off in any order until none matches; one given twice only sets its bit
    // again. "^Shift+Del" gives 0x4000|0x2000|0x2E = 24622.
    for (bool more = true; more;) {
        more = false;
        if (ConsumePrefix(text, "Shift+")) {
            modifiers |= ShiftBit;
            more = true;
        } else if (ConsumePrefix(text, "Ctrl+") || ConsumePrefix(text, "^")) {
            modifiers |= CtrlBit;
            more = true;
        } else if (ConsumePrefix(text, "Alt+")) {
            modifiers |= AltBit;
            more = true;
        }
    }
    const auto code = KeyCodeOfName(text);
    if (!code) {
        throw ShortCutTextError("Unknown shortcut text \"" + whole + "\"");
    }
    return static_cast<ShortCut>(modifiers | *code);
}

QString ShortCutToText(ShortCut shortCut)
{
    QString text;
    if (shortCut & ShiftBit) {
        text += QStringLiteral("Shift+");
    }
    if (shortCut & CtrlBit) {
        text += QStringLiteral("Ctrl+");
    }
    if (shortCut & AltBit) {
        text += QStringLiteral("Alt+");
    }
    // Modifiers are written in the fixed order Shift, Ctrl, Alt, whatever order the text gave them
    // in.
    return text + NameOfKeyCode(static_cast<std::uint8_t>(shortCut & 0xFF));
}

std::optional<ShortCut> ShortCutOf(const QKeyEvent& event, const LetterOfKeyFn& letterOfKey)
{
    int key = event.key();
    ShortCut modifiers = 0;
    // Qt reports Shift+Tab as Backtab; it is turned back into Tab with Shift, giving 0x2009 even
    // if the Shift modifier were not reported.
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        modifiers |= ShiftBit;
    }
    const Qt::KeyboardModifiers held = event.modifiers();
    auto code = KeyCodeOfQtKey(key);
    const bool latin = code && ((*code >= '0' && *code <= '9') || (*code >= 'A' && *code <= 'Z'));
    // letterOfKey is asked only for a key that is not already a Latin letter or digit, that has a
    // scan code, and that is pressed with Ctrl or Alt. A 0 answer keeps the code from the Qt key,
    // which may be none, giving nothing.
    if (!latin && letterOfKey && event.nativeScanCode() != 0 &&
        (held & (Qt::ControlModifier | Qt::AltModifier))) {
        if (const char letter = letterOfKey(event.nativeScanCode())) {
            code = static_cast<std::uint8_t>(letter);
        }
    }
    if (!code) {
        return std::nullopt;
    }
    if (held & Qt::ShiftModifier) {
        modifiers |= ShiftBit;
    }
    if (held & Qt::ControlModifier) {
        modifiers |= CtrlBit;
    }
    if (held & Qt::AltModifier) {
        modifiers |= AltBit;
    }
    return static_cast<ShortCut>(modifiers | *code);
}

bool IsAltGrHeld(const QKeyEvent& event)
{
    constexpr quint32 Level3ShiftState = 0x80; // X11 Mod5, where AltGr sits
    // Either Qt's group-switch modifier or the native bit counts as AltGr.
    return (event.modifiers() & Qt::GroupSwitchModifier) ||
           (event.nativeModifiers() & Level3ShiftState);
}

} // namespace ui
