// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QFont>
#include <QPlainTextEdit>

namespace ui {

// A multi-line editor on a coloured ground, in the window-text colour, that hides its
// selection while it does not have the focus.
class TMemo : public QPlainTextEdit
{
public:
    TMemo(QWidget* parent, QColor background);

    // The font of the editor's own context menu, the same as the window's other menus.
    void SetMenuFont(const QFont& font) { m_menuFont = font; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Enter, with Shift or without, breaks the line.
    void keyPressEvent(QKeyEvent* event) override;
    // Qt's own editing menu, in the menu font.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ShowSelection(bool shown);

    QFont m_menuFont;
};

} // namespace ui
