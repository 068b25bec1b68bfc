// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

struct _XDisplay; // NOLINT(bugprone-reserved-identifier): Xlib's own name for a display
class QWidget;

namespace platform {

// Finds a display the window can be shown on, from DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM, before Qt tries one that is not there and aborts. A list ("wayland;xcb")
// is taken as Qt takes it, the first platform that answers, and QT_QPA_PLATFORM is set to
// that one; so it is where only one of X11 and Wayland answers and Qt was left to choose.
// Returns no reason when a display answers; or else what was tried and why each failed, in
// one line, and what the user can do about it, naming program as the command to run.
struct DisplayCheck
{
    std::string why;
    std::string remedy;
};
DisplayCheck FindDisplay(const std::string& program);

// The X11 connection of the running application, or null when it runs on another platform.
_XDisplay* ApplicationX11Display();

// Sets an X11 window's WM_NAME and WM_ICON_NAME, which older window managers and tools show,
// to its title in Compound Text (or UTF-8 where Compound Text lacks a character), right in
// every locale; Qt writes the title's UTF-8 bytes there as if they were Latin-1. Nothing
// elsewhere, or before the window exists.
void SetLegacyWindowName(QWidget* window);
// Keeps every top-level window's WM_NAME and WM_ICON_NAME right from now on, as
// SetLegacyWindowName sets them: when it is shown, and each time its title changes.
void KeepLegacyWindowNames();

} // namespace platform
