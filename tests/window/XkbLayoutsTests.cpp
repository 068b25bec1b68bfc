// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The keyboard-layout layer on a real X server, checked through the server's own keyboard
// state on a connection of the test's own.

#include "../TempFolder.h"
#include "platform/KeyboardLayouts.h"
#include "ui/EditorText.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// Tests the keyboard-layout layer against a live X server. The checks read the server's keyboard
// group through a second Xlib connection the test opens itself, so no check goes through the layer
// under test. Before each test, init configures the us,ru layouts with group 0 locked and opens a
// window over a fresh temporary folder; cleanup destroys the window before its folder. Layout
// switches are checked by comparing Group() with the position of a layout in the configured list.
// Shortcuts are sent as raw key codes through the XTest extension, so the active group cannot
// change which physical key arrives.
class XkbLayoutsTests : public QObject
{
    Q_OBJECT

    Display* m_check = nullptr;
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<ui::TForm1> m_form;
    platform::XkbKeyboardLayouts m_layouts;

    // Reads the group the server has locked for the core keyboard: 0 is the first layout given to
    // setxkbmap, 1 the second.
    int Group() const
    {
        XkbStateRec state{};
        XkbGetState(m_check, XkbUseCoreKbd, &state);
        return state.group;
    }

    // Configures the layouts with the first one active.
    void ConfigureLayouts(const QString& layouts)
    {
        // If setxkbmap exits with anything but 0, the failure is recorded and this helper returns
        // before any group is locked.
        QCOMPARE(
            QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layouts}),
            0);
        // Locks group 0, then syncs so the server has applied the lock before any Group() read or
        // fake key that follows.
        XkbLockGroup(m_check, XkbUseCoreKbd, 0);
        XSync(m_check, False);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_check = XOpenDisplay(nullptr);
        QVERIFY(m_check);
    }

    void init()
    {
        ConfigureLayouts(QStringLiteral("us,ru"));
        m_folder = std::make_unique<TempFolder>();
        m_form = std::make_unique<ui::TForm1>(m_folder->Path());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_form->Work().BeforeInput();
    }

    void cleanup()
    {
        m_form.reset();
        m_folder.reset();
    }

    void cleanupTestCase() { XCloseDisplay(m_check); }

    // Presses Ctrl and a key by its X key code, as the keyboard itself would: no layout is
    // looked up or switched on the way.
    void PressCtrlAnd(unsigned keyCode)
    {
        constexpr unsigned ControlL = 37;
        XTestFakeKeyEvent(m_check, ControlL, True, CurrentTime);
        XTestFakeKeyEvent(m_check, keyCode, True, CurrentTime);
        XTestFakeKeyEvent(m_check, keyCode, False, CurrentTime);
        XTestFakeKeyEvent(m_check, ControlL, False, CurrentTime);
        // Waits only until the server has processed the four fake events; the QTRY checks after
        // each press wait for the window to react.
        XSync(m_check, False);
    }

    void switchesBetweenTheConfiguredGroups()
    {
        QCOMPARE(Group(), 0);
        QVERIFY(m_layouts.IsUsEnglishLayout());
        m_layouts.ActivateRussianLayout();
        QCOMPARE(Group(), 1);
        QVERIFY(!m_layouts.IsUsEnglishLayout());
        // Activating a layout that is already active leaves the group at 1.
        m_layouts.ActivateRussianLayout();
        QCOMPARE(Group(), 1);
        m_layouts.ActivateUsEnglishLayout();
        QCOMPARE(Group(), 0);
        QVERIFY(m_layouts.IsUsEnglishLayout());
    }

    void followsTheOrderOfTheConfiguredLayouts()
    {
        // With ru listed first, US English is group 1, so activation has to find the layout's
        // place in the list and cannot assume group 0.
        ConfigureLayouts(QStringLiteral("ru,us"));
        QVERIFY(!m_layouts.IsUsEnglishLayout());
        m_layouts.ActivateUsEnglishLayout();
        QCOMPARE(Group(), 1);
        QVERIFY(m_layouts.IsUsEnglishLayout());
    }

    void withOnlyRussianNothingIsUsEnglish()
    {
        ConfigureLayouts(QStringLiteral("ru"));
        QVERIFY(!m_layouts.IsUsEnglishLayout());
        // No us group is configured, so activation leaves group 0 (ru) locked and the layer still
        // reports that US English is not active.
        m_layouts.ActivateUsEnglishLayout();
        QCOMPARE(Group(), 0);
        QVERIFY(!m_layouts.IsUsEnglishLayout());
    }

    void shortcutsFindTheirKeyWhateverTheLayout_data()
    {
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<int>("group");
        QTest::newRow("ru alone") << "ru" << 0;
        QTest::newRow("us,ru with ru active") << "us,ru" << 1;
        // Same layouts as the row before but with the first group locked, so each shortcut is
        // tried under each active group.
        QTest::newRow("us,ru with us active") << "us,ru" << 0;
    }

    // Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+S by the keys' places: A 38, C 54, X 53, V 55,
    // S 39.
    void shortcutsFindTheirKeyWhateverTheLayout()
    {
        QFETCH(QString, layouts);
        QFETCH(int, group);
        ConfigureLayouts(layouts);
        // Locks the row's group after ConfigureLayouts has reset it to 0.
        XkbLockGroup(m_check, XkbUseCoreKbd, static_cast<unsigned>(group));
        XSync(m_check, False);
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        ui::SetEditorText(m_form->Memo1, u"Раз два");
        ui::SetEditorText(m_form->Memo2, u"");
        m_form->Memo1->setFocus(Qt::MouseFocusReason);
        // Waits for the focus to reach Memo1, because the faked keys go to whichever widget has
        // the focus when they arrive.
        QTRY_COMPARE(QApplication::focusWidget(), m_form->Memo1);

        PressCtrlAnd(38);
        QTRY_COMPARE(ui::SelectedEditorText(m_form->Memo1), engine::Text(u"Раз два"));
        PressCtrlAnd(54);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Раз два"));
        // Ctrl+X cuts the selection made by Ctrl+A, which leaves Memo1 empty.
        PressCtrlAnd(53);
        QTRY_VERIFY(ui::EditorIsEmpty(m_form->Memo1));
        m_form->Memo2->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(m_form->ActiveEditor(), m_form->Memo2);
        PressCtrlAnd(55);
        QTRY_COMPARE(ui::EditorText(m_form->Memo2), engine::Text(u"Раз два"));

        // Ctrl+S must open a modal dialog. A timer polls every 20 ms and rejects the first dialog
        // it finds, so the dialog's own event loop does not block the test.
        bool dialogSeen = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&dialogSeen] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialogSeen = true;
                dialog->reject();
            }
        });
        watch.start(20);
        PressCtrlAnd(39);
        QTRY_VERIFY(dialogSeen);
    }

    void copyOnTheRealDisplayLeavesUsEnglishActive()
    {
        ui::SetEditorText(m_form->Memo1, u"Копия с экрана");
        m_form->Memo1->selectAll();
        // After the copy command, the group must be 0, which is US English under init's us,ru
        // configuration.
        m_form->RunCommand([this] { m_form->Copy1Execute(); });
        QCOMPARE(Group(), 0);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Копия с экрана"));
    }
};

QTEST_MAIN(XkbLayoutsTests)
#include "XkbLayoutsTests.moc"
