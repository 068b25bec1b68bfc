// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"
#include "platform/QtText.h"
#include "storage/TextFile.h"
#include "ui/EditorText.h"
#include "ui/Shortcuts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <array>

using engine::Text;

namespace {

// The texts of a menu's items, a separator as "-".
QStringList ItemTexts(const QMenu* menu)
{
    // The shortcut is appended only when the action has one, so an item without a shortcut
    // compares as its bare caption and one with a shortcut as caption, tab, then the key text, for
    // example "Вырезать\tCtrl+X".
    QStringList texts;
    for (const QAction* item : menu->actions()) {
        QString text = item->isSeparator() ? QStringLiteral("-") : item->text();
        if (!item->shortcut().isEmpty()) {
            text += QLatin1Char('\t') + item->shortcut().toString(); // as the menu shows it
        }
        texts << text;
    }
    return texts;
}

// Returns only the captions of enabled commands, cut at the first tab so that a caption carrying
// its own key text compares bare; separators are skipped so the list counts commands alone.
QStringList EnabledItems(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* item : menu->actions()) {
        if (!item->isSeparator() && item->isEnabled()) {
            texts << item->text().section(QLatin1Char('\t'), 0, 0);
        }
    }
    return texts;
}

// The key goes to whichever widget holds the focus when it is pressed, so the tests reach the
// window's handlers by the same path a real keypress takes; the key is an int because the data
// rows store it that way.
void Press(int key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
}

} // namespace

// Each test gets a fresh window from init and loses it in cleanup, so no state carries over
// between tests.
class ShortcutTests : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> w;
    // Points into the form that w owns; it is set in init only after Open succeeds and is usable
    // only while w lives.
    ui::TForm1* f = nullptr;

    // What the keys can change, one item a line.
    QString Observed() const
    {
        // Each item is one line so that Changes can compare them line by line; the reply and asked
        // items appear only when present, so their appearing at all counts as a change.
        QStringList items{
            QStringLiteral("page %1").arg(f->PageControl1->currentIndex()),
            QStringLiteral("Memo1 «%1»").arg(platform::ToQString(ui::EditorText(f->Memo1))),
            QStringLiteral("Memo2 «%1»").arg(platform::ToQString(ui::EditorText(f->Memo2))),
            QStringLiteral("Edit2 «%1»").arg(f->Edit2->text()),
            QStringLiteral("selection «%1»")
                .arg(platform::ToQString(ui::SelectedEditorText(f->ActiveEditor()))),
            QStringLiteral("clipboard «%1»").arg(QGuiApplication::clipboard()->text())};
        if (!ui::EditorIsEmpty(f->Memo4)) {
            items << QStringLiteral("reply");
        }
        if (!w->dialogs.asked.isEmpty()) {
            items << QStringLiteral("asked ") + w->dialogs.asked.join(QLatin1Char(' '));
        }
        return items.join(QLatin1Char('\n'));
    }

    // The items of after that differ from before, joined by "; ". A selection that only
    // went away with the text it covered does not count.
    static QString Changes(const QString& before, const QString& after)
    {
        // Compares whole lines: an item counts when its exact line is missing from before. A
        // changed value therefore shows only in its new form; for example, a clipboard that went
        // from empty to "Петя" yields "clipboard «Петя»". Items that vanished are not reported.
        const QStringList old = before.split(QLatin1Char('\n'));
        QStringList changes;
        for (const QString& item : after.split(QLatin1Char('\n'))) {
            if (!old.contains(item) && item != QStringLiteral("selection «»")) {
                changes << item;
            }
        }
        return changes.join(QStringLiteral("; "));
    }

    // Scroll areas take mouse input on their viewport, so both events go there. The click lets the
    // press move the focus and the active editor; the click alone brings no context-menu event, so
    // one is sent at the same point.
    void OpenContextMenu(QWidget* widget)
    {
        QWidget* target = widget;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            target = area->viewport();
        }
        QTest::mouseClick(target, Qt::RightButton, {}, target->rect().center());
        QContextMenuEvent event(QContextMenuEvent::Mouse, target->rect().center(),
                                target->mapToGlobal(target->rect().center()));
        QApplication::sendEvent(target, &event);
    }

private Q_SLOTS:
    // The files are written before Open so the window loads them; Memo1 shows Text.txt, as the
    // selection and save checks below expect. The clipboard is cleared so that no text left by an
    // earlier test reaches rows that need it empty.
    void init()
    {
        w = std::make_unique<WindowFixture>();
        storage::WriteTextFile(w->folder / "Text.txt", u"Раз. Два.");
        storage::WriteTextFile(w->folder / "Arguments.txt", u"Ну-ну.");
        QVERIFY(w->Open());
        f = w->form.get();
        QGuiApplication::clipboard()->clear();
    }

    void cleanup() { w.reset(); }

    // Parsing ignores case and accepts the caret form. In the expected values the modifier adds a
    // fixed amount above the key: Ctrl+Ins 16429 and Shift+Ins 8237 share 45 and differ only by
    // 16384 against 8192.
    void keyTextsParse()
    {
        const struct
        {
            const char* text;
            int value;
        } cases[] = {{"Shift+Del", 8238}, {"ctrl+ins", 16429},     {"shift+ins", 8237},
                     {"^A", 16449},       {"Ctrl+X", 16472},       {"F9", 120},
                     {"esc", 27},         {"Alt+Shift+F4", 0xA073}};
        for (const auto& c : cases) {
            QCOMPARE(int(ui::TextToShortCut(c.text)), c.value);
        }
        QCOMPARE(ui::ShortCutToText(16472), QStringLiteral("Ctrl+X"));
        QCOMPARE(ui::ShortCutToText(8238), QStringLiteral("Shift+Del"));
        for (const char* bad : {"Ctrl+Foo", "Ctrl+", "", "Meta+A"}) {
            QVERIFY_THROWS_EXCEPTION(ui::ShortCutTextError, ui::TextToShortCut(bad));
        }
        // The loop above has already shown that this text throws, so this block checks only the
        // message's exact wording.
        try {
            ui::TextToShortCut("Ctrl+Foo");
        } catch (const ui::ShortCutTextError& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Unknown shortcut text \"Ctrl+Foo\""));
        }
    }

    // Each row is name, caption, primary shortcut as a number, and the enabled state; 0 stands for
    // no primary shortcut, as with Popup1 and Load1.
    void theActionListInItsOrder()
    {
        QStringList rows;
        for (const auto& action : f->ActionList1) {
            rows << QStringLiteral("%1 %2 %3 %4")
                        .arg(action->Name(), action->Caption())
                        .arg(action->PrimaryShortCut())
                        .arg(action->Enabled() ? "on" : "off");
        }
        QCOMPARE(rows, (QStringList{"Cut1 Вырезать 16472 on", "Copy1 Копировать 16451 on",
                                    "Paste1 Вставить 16470 on", "SelectAll1 Выделить всё 16449 on",
                                    "Save1 Сохранить в файл... 16467 on", "Popup1 Popup1 0 on",
                                    "Load1 Загрузить из файла... 0 on",
                                    "Generate1 Сгенерировать 120 on", "Exit1 Выход 0 on",
                                    "Editing1 Правка 0 on", "Quotation1 Обвести цитату 0 on",
                                    "AcSubstitutes AcSubstitutes 0 on", "Clear1 Очистить 0 on"}));
        // Besides their primary keys, the three clipboard actions also answer Shift+Del, Ctrl+Ins
        // and Shift+Ins.
        QVERIFY(f->Cut1->Matches(8238) && f->Copy1->Matches(16429) && f->Paste1->Matches(8237));
    }

    // Separators and order matter here, because ItemTexts renders each separator as "-".
    void eachMenuWithItsItemsInOrder()
    {
        QStringList bar;
        for (const QAction* item : f->MainMenu1->actions()) {
            bar << item->text();
        }
        QCOMPARE(bar, (QStringList{"Файл", "Правка", "Аргумент", "Добавление", "?"}));
        QCOMPARE(ItemTexts(f->N1),
                 (QStringList{"Загрузить из файла...", "Сохранить в файл...\tCtrl+S", "-",
                              "Сгенерировать\tF9", "-", "Выход\tEsc"}));
        QCOMPARE(ItemTexts(f->N2),
                 (QStringList{"Очистить", "Выделить всё\tCtrl+A", "-", "Вырезать\tCtrl+X",
                              "Копировать\tCtrl+C", "Вставить\tCtrl+V", "-", "Обвести цитату"}));
        QCOMPARE(
            ItemTexts(f->PopupMenu1),
            (QStringList{"Очистить", "Выделить всё\tCtrl+A", "-", "Вырезать\tCtrl+X",
                         "Копировать\tCtrl+C", "Вставить\tCtrl+V", "-", "Загрузить из файла...",
                         "Сохранить в файл...\tCtrl+S", "-", "Обвести цитату"}));
        // The button captions are checked on their own because they need not match the action
        // captions; Button1 reads "Сохранить..." while Save1 says "Сохранить в файл...".
        QCOMPARE(f->Button2->text(), QStringLiteral("Сгенерировать"));
        QCOMPARE(f->Button1->text(), QStringLiteral("Сохранить..."));
    }

    // Each row: where the focus is, which page's editor is active and whether all its text is
    // selected, whether all of Edit2 («Петя») is selected, the clipboard, whether the enabling
    // rule ran just before, and the key; then what changed.
    void keysFindTheirCommands_data()
    {
        // Modifiers are stored as an int and cast back before the press; an empty "changed" means
        // the key had no visible effect.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("editorSelected");
        QTest::addColumn<bool>("fieldSelected");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("refreshed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("changed");
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        // Generating switches to the fourth page (index 3) and fills Memo4, which Observed reports
        // as "reply".
        QTest::newRow("F9 on a check box generates")
            << "CheckBox1" << 0 << false << false << "" << false << int(Qt::Key_F9) << none
            << "page 3; reply";
        QTest::newRow("Ctrl+S in a field asks for a file")
            << "Edit1" << 1 << false << false << "" << false << int(Qt::Key_S) << ctrl
            << "asked save";
        QTest::newRow("Ctrl+A in a field selects the active editor")
            << "Edit2" << 0 << false << true << "" << false << int(Qt::Key_A) << ctrl
            << "selection «Раз. Два.»";
        QTest::newRow("Ctrl+C in a field copies the active editor's selection")
            << "Edit1" << 0 << true << false << "" << false << int(Qt::Key_C) << ctrl
            << "clipboard «Раз. Два.»";
        QTest::newRow("Ctrl+V in a field pastes into the active editor")
            << "Edit2" << 1 << true << true << "Три." << false << int(Qt::Key_V) << ctrl
            << "Memo2 «Три.»";
        // With no selection in Memo1 the command is empty, yet it still takes the key: Edit2's own
        // selected «Петя» is not cut, and the clipboard keeps «прежнее».
        QTest::newRow("Ctrl+X in Edit2 with nothing selected in Memo1 does nothing")
            << "Edit2" << 0 << false << true << "прежнее" << false << int(Qt::Key_X) << ctrl << "";
        QTest::newRow("Ctrl+V with an empty clipboard is used up")
            << "Memo2" << 1 << true << false << "" << false << int(Qt::Key_V) << ctrl << "";
        // Here the enabling rule runs with nothing selected in Memo1, so cutting is disabled and
        // the key falls through to the line edit, which cuts «Петя» to the clipboard.
        QTest::newRow("Shift+Delete with cutting disabled is the field's own cut")
            << "Edit2" << 0 << false << true << "прежнее" << true << int(Qt::Key_Delete) << shift
            << "Edit2 «»; clipboard «Петя»";
        QTest::newRow("Ctrl+Insert with copying enabled copies the active editor")
            << "Memo1" << 0 << true << false << "" << true << int(Qt::Key_Insert) << ctrl
            << "clipboard «Раз. Два.»";
        QTest::newRow("Shift+Insert with pasting enabled pastes into the active editor")
            << "Edit1" << 0 << true << false << "Три." << true << int(Qt::Key_Insert) << shift
            << "Memo1 «Три.»";
        // While GroupSwitchModifier is held, F9 does not generate.
        QTest::newRow("nothing is matched while AltGr is held")
            << "Edit1" << 0 << false << false << "" << false << int(Qt::Key_F9)
            << int(Qt::GroupSwitchModifier) << "";
    }

    // Setup order matters: the tab is shown before the focus is set, the active editor is checked
    // against the page (page 1 gives Memo2), and the enabling rule runs last so that it sees the
    // final selections and clipboard. Observed is read only after all of this, so only the key's
    // effect is compared.
    void keysFindTheirCommands()
    {
        QFETCH(QString, focus);
        QFETCH(int, page);
        QFETCH(bool, editorSelected);
        QFETCH(bool, fieldSelected);
        QFETCH(QString, clipboard);
        QFETCH(bool, refreshed);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, changed);

        w->ClickTab(page);
        QWidget* target = f->findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus(Qt::MouseFocusReason);
        QCOMPARE(f->ActiveEditor(), (std::array{f->Memo1, f->Memo2, f->Memo3,
                                                f->Memo4}[static_cast<std::size_t>(page)]));
        if (editorSelected) {
            f->ActiveEditor()->selectAll();
        }
        f->Edit2->setText(QStringLiteral("Петя"));
        if (fieldSelected) {
            f->Edit2->selectAll();
        }
        if (!clipboard.isEmpty()) {
            QGuiApplication::clipboard()->setText(clipboard);
        }
        if (refreshed) {
            f->Editing1Execute();
        }
        const QString before = Observed();
        Press(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Changes(before, Observed()), changed);
    }

    // Cut1 is enabled while Memo1 has a selection; moving the cursor drops the selection without
    // rerunning the rule, so Shift+Del in Edit2 goes to the command instead of the field. The
    // field keeps «Петя» and the clipboard stays empty.
    void shiftDeleteWithCuttingEnabledCutsTheActiveEditor()
    {
        WindowFixture::Click(f->Memo1);
        WindowFixture::Select(f->Memo1, 0, 4);
        f->Editing1Execute();
        QVERIFY(f->Cut1->Enabled());
        f->Memo1->moveCursor(QTextCursor::End); // the selection is gone; the states stay
        WindowFixture::Click(f->Edit2);
        f->Edit2->setText(QStringLiteral("Петя"));
        f->Edit2->selectAll();
        Press(Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(f->Edit2->text(), QStringLiteral("Петя"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QCOMPARE(w->events, (QStringList{"ru", "write under ru", "us"}));
    }

    // Disabling the action also greys Button2. F9 from Memo1 then leaves the first page in place,
    // and clicking the greyed button leaves Memo4 empty.
    void aDisabledActionLetsItsKeyThrough()
    {
        f->Generate1->SetEnabled(false);
        QVERIFY(!f->Button2->isEnabled());
        WindowFixture::Click(f->Memo1);
        Press(Qt::Key_F9);
        QCOMPARE(f->PageControl1->currentWidget(), f->TabSheet1);
        WindowFixture::Click(f->Button2);
        QVERIFY(ui::EditorIsEmpty(f->Memo4));
    }

    // Escape is queued to fire once exec runs the loop; the program's own exit returns 0. The
    // five-second timer ends the loop with 1 if nothing else does, so a missed exit fails the test
    // instead of hanging it. The typed text must reach Text.txt, and HisName.txt must read as
    // empty.
    void escapeInAMemoEndsTheProgramAndSaves()
    {
        WindowFixture::Click(f->Memo1);
        f->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(f->Memo1, QStringLiteral(" Three."));
        QTimer::singleShot(0, [] { Press(Qt::Key_Escape); });
        QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        w->Close();
        QCOMPARE(storage::ReadTextFile(w->folder / "Text.txt"), Text(u"Раз. Два. Three."));
        QCOMPARE(storage::ReadTextFile(w->folder / "HisName.txt"), Text());
    }

    // With no selection and an empty clipboard, cut, copy and paste are greyed. With a selection
    // and clipboard text, all eight commands are enabled: eleven items minus three separators.
    void rightClickGreysWhatCannotRun()
    {
        w->ClickTab(1);
        OpenContextMenu(f->Memo2);
        QCOMPARE(f->ActiveEditor(), f->Memo2);
        QCOMPARE(EnabledItems(f->PopupMenu1),
                 (QStringList{"Очистить", "Выделить всё", "Загрузить из файла...",
                              "Сохранить в файл...", "Обвести цитату"}));
        f->PopupMenu1->close();

        QGuiApplication::clipboard()->setText(QStringLiteral("есть"));
        f->Memo2->selectAll();
        OpenContextMenu(f->Memo2);
        QCOMPARE(EnabledItems(f->PopupMenu1).size(), 8);
        f->PopupMenu1->close();
    }

    // Popping the menu up runs the enabling rule before the check; since init cleared the
    // clipboard, paste is greyed while clearing stays enabled.
    void openingTheEditMenuWithAnEmptyClipboardGreysPaste()
    {
        f->N2->popup(f->mapToGlobal(QPoint(0, 0)));
        QVERIFY(!EnabledItems(f->N2).contains(QStringLiteral("Вставить")));
        QVERIFY(EnabledItems(f->N2).contains(QStringLiteral("Очистить")));
        f->N2->close();
    }

    // F10 opens the menu bar's first menu wherever the focus is; Shift+F10 and the Menu key
    // open the focused control's own context menu, as a right click there would.
    void theMenuKeysOpenMenus_data()
    {
        // "standard" means the widget's built-in context menu; qt_tabwidget_tabbar is the object
        // name of the tab widget's tab bar.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("menu"); // the menu's object name, or "standard"
        QTest::newRow("F10 in an editor") << "Memo2" << int(Qt::Key_F10) << false << "N1";
        QTest::newRow("F10 on a check box") << "CheckBox3" << int(Qt::Key_F10) << false << "N1";
        QTest::newRow("Shift+F10 in an editor")
            << "Memo2" << int(Qt::Key_F10) << true << "PopupMenu1";
        QTest::newRow("Menu key in an editor")
            << "Memo1" << int(Qt::Key_Menu) << false << "PopupMenu1";
        QTest::newRow("Shift+F10 on the tab strip")
            << "qt_tabwidget_tabbar" << int(Qt::Key_F10) << true << "PopupMenu1";
        QTest::newRow("Menu key in the result")
            << "Memo4" << int(Qt::Key_Menu) << false << "standard";
        QTest::newRow("Shift+F10 in the name") << "Edit2" << int(Qt::Key_F10) << true << "standard";
    }

    // A target on a hidden page could not take the focus, so the page holding it is shown first;
    // the tab bar lies on none of the four pages, so no tab is clicked for it. The spy requires
    // PopupMenu1's aboutToShow to fire exactly once when that menu opens and never for the others.
    // A standard menu must be none of the form's own menus and must have items.
    void theMenuKeysOpenMenus()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(QString, menu);
        auto* target = f->findChild<QWidget*>(focus);
        QVERIFY(target);
        for (int page = 0; page < 4; ++page) {
            if (f->PageControl1->widget(page)->isAncestorOf(target)) {
                w->ClickTab(page);
            }
        }
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        QSignalSpy editingMenu(f->PopupMenu1, &QMenu::aboutToShow);
        Press(key, shift ? Qt::ShiftModifier : Qt::NoModifier);
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY2(open, "no menu opened");
        if (menu == QStringLiteral("standard")) {
            QVERIFY(open != f->PopupMenu1 && open != f->N1 && open != f->N2);
            QVERIFY(!open->actions().isEmpty());
        } else {
            QCOMPARE(open->objectName(), menu);
        }
        QCOMPARE(editingMenu.count(), menu == QStringLiteral("PopupMenu1") ? 1 : 0);
        open->close();
    }

    // The message is compared exactly as recorded by the fixture's message sink, line breaks
    // included.
    void theAboutMessage()
    {
        f->N14->trigger();
        QCOMPARE(w->messages.messages,
                 QStringList{"Программа Колкомёт\r\nГенератор ответов для форумных споров\r"
                             "Hight level IQ guaranteed!"});
    }
};

// QTEST_MAIN builds a full QApplication, which the widgets and the clipboard need.
QTEST_MAIN(ShortcutTests)
#include "ShortcutTests.moc"
