// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "../TempFolder.h"
#include "FakeDesktop.h"
#include "ui/Unit1.h"

#include <QAbstractScrollArea>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

// A fresh window over a temporary folder of working files, shown and active.
struct WindowFixture
{
    TempFolder folder;
    FakeMessageBoxes messages;
    FakeFileDialogs dialogs;
    QStringList events; // layout switches and clipboard writes, in order
    FakeLayouts layouts{events};
    RecordingClipboard clipboard{events, layouts};
    ui::WorkRunner* runner = nullptr; // null for threads of the window's own
    std::unique_ptr<ui::TForm1> form;

    ui::Desktop Fakes() { return ui::Desktop{&messages, &dialogs, &clipboard, &layouts, runner}; }

    bool Open(ui::AutosaveIntervals autosave = {})
    {
        form = std::make_unique<ui::TForm1>(folder.Path(), Fakes(), autosave);
        form->show();
        const bool active = QTest::qWaitForWindowActive(form.get());
        form->Work().BeforeInput(); // the texts in their editors, as for any input
        return active;
    }

    void Close() { form.reset(); }

    // Runs an action of the window's action list; fails when it is missing or disabled.
    bool TriggerAction(const char* name) const
    {
        ui::TAction* action = form->FindAction(QString::fromLatin1(name));
        return action && form->RunAction(*action);
    }

    QTabBar* TabStrip() const { return form->PageControl1->tabBar(); }

    void ClickTab(int index) const
    {
        QTest::mouseClick(TabStrip(), Qt::LeftButton, {}, TabStrip()->tabRect(index).center());
    }

    // Selects the positions from..to of an editor's document (a line break is one position).
    static void Select(QPlainTextEdit* editor, int from, int to)
    {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }

    // Clicks the middle of a widget; for an editor, of its text area.
    static void Click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton)
    {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            widget = area->viewport();
        }
        QTest::mouseClick(widget, button, {}, widget->rect().center());
    }
};
