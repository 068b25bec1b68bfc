#pragma once

#include "../TempFolder.h"
#include "FakeDesktop.h"
#include "ui/Unit1.h"

#include <QAbstractScrollArea>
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
    std::unique_ptr<ui::TForm1> form;

    ui::Desktop Fakes() { return ui::Desktop{&messages, &dialogs, &clipboard, &layouts}; }

    bool Open()
    {
        form = std::make_unique<ui::TForm1>(folder.Path(), Fakes());
        form->show();
        return QTest::qWaitForWindowActive(form.get());
    }

    void Close() { form.reset(); }

    QTabBar* TabStrip() const { return form->PageControl1->tabBar(); }

    void ClickTab(int index) const
    {
        QTest::mouseClick(TabStrip(), Qt::LeftButton, {}, TabStrip()->tabRect(index).center());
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
