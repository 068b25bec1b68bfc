// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/TMemo.h"

#include "ui/Contrast.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace ui {

// The text colour comes from ReadableTextColour, given the application's window-text colour and
// this editor's background; only the Active and Inactive groups get it, and Disabled keeps the
// palette's own.
TMemo::TMemo(QWidget* parent, QColor background) : QPlainTextEdit(parent)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Base, background);
    const QColor text =
        ReadableTextColour(QApplication::palette().color(QPalette::WindowText), background);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Text, text);
    }
    setPalette(colours);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The editor has no focus when it is made, so its selection starts hidden.
    ShowSelection(false);
}

void TMemo::focusInEvent(QFocusEvent* event)
{
    // The highlight colours are back before Qt's own handling of the focus runs.
    ShowSelection(true);
    QPlainTextEdit::focusInEvent(event);
}

void TMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    ShowSelection(false);
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Every key but Enter, and Enter without Shift, goes through unchanged.
    if (!enter || !(event->modifiers() & Qt::ShiftModifier)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Qt would insert a line separator inside the paragraph; the program's texts know only
    // line breaks.
    QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                    event->text(), event->isAutoRepeat(), static_cast<quint16>(event->count()));
    // Qt handles a copy with Shift removed, which gives a plain line break; whether it was taken
    // is passed back to the original event.
    QPlainTextEdit::keyPressEvent(&plain);
    event->setAccepted(plain.isAccepted());
}

void TMemo::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu(event->pos());
    if (!menu) {
        return;
    }
    // popup() returns at once and nothing else owns the menu, so it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A menu is a window of its own, which takes the desktop's font, not its owner's.
    menu->setFont(m_menuFont);
    menu->popup(event->globalPos());
}

void TMemo::ShowSelection(bool shown)
{
    // Hidden, the highlight takes the editor's own background and the highlighted text its text
    // colour, so a selection looks like unselected text; shown, both come from the application's
    // palette for this widget.
    QPalette colours = palette();
    const QPalette standard = QApplication::palette(this);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight,
                         shown ? standard.color(group, QPalette::Highlight)
                               : colours.color(group, QPalette::Base));
        colours.setColor(group, QPalette::HighlightedText,
                         shown ? standard.color(group, QPalette::HighlightedText)
                               : colours.color(group, QPalette::Text));
    }
    setPalette(colours);
}

} // namespace ui
