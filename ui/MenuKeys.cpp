// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/MenuKeys.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenuBar>

namespace ui {

MenuKey MenuKeyOf(const QKeyEvent& event)
{
    // Only these four modifiers count; any other flag on the event, such as the keypad one, is
    // ignored.
    const Qt::KeyboardModifiers held =
        event.modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event.key() == Qt::Key_F10) {
        if (held == Qt::NoModifier) {
            return MenuKey::MenuBar;
        }
        // Any other combination with F10, Ctrl+F10 for one, opens nothing.
        return held == Qt::ShiftModifier ? MenuKey::ContextMenu : MenuKey::None;
    }
    // The Menu key opens the context menu alone or with Shift; with Ctrl, Alt or Meta it opens
    // nothing.
    if (event.key() == Qt::Key_Menu && (held & ~Qt::ShiftModifier) == Qt::NoModifier) {
        return MenuKey::ContextMenu;
    }
    return MenuKey::None;
}

void OpenMenuOfKey(MenuKey key, QWidget* focus, QMenuBar* bar)
{
    if (QApplication::activePopupWidget()) {
        return;
    }
    if (key == MenuKey::MenuBar) {
        const QList<QAction*> menus = bar->actions();
        if (!menus.isEmpty()) {
            // Making the first menu active opens it, as a click on it would.
            bar->setActiveAction(menus.first());
        }
        return;
    }
    if (key == MenuKey::ContextMenu && focus) {
        // Where the caret is, as Qt places a menu the Menu key opens.
        const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
        // sendEvent delivers the event at once, before this returns.
        QApplication::sendEvent(focus, &menu);
    }
}

} // namespace ui
