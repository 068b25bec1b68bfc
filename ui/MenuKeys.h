// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QKeyEvent;
class QMenuBar;
class QWidget;

namespace ui {

// The keys that open menus on Linux desktops: F10 the menu bar's first menu, Shift+F10 and the
// Menu key the focused control's context menu.
enum class MenuKey {
    None,
    MenuBar,
    ContextMenu,
};

MenuKey MenuKeyOf(const QKeyEvent& event);

// Opens the menu of key: the first menu of bar, or the context menu of focus where the caret
// is, as a right click there would. Nothing opens while a menu is open already (the X server's
// Menu key has opened it on its own).
void OpenMenuOfKey(MenuKey key, QWidget* focus, QMenuBar* bar);

} // namespace ui
