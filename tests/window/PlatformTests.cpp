// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Qt side of the platform layer on the offscreen platform: the real file dialogs, answered
// by a timer as a user would, and the real clipboard.

#include "../TempFolder.h"
#include "platform/ApplicationName.h"
#include "platform/Clipboard.h"
#include "platform/FileDialogs.h"
#include "platform/KeyboardLayouts.h"
#include "platform/MessageBoxes.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Once the next modal file dialog is up, lets answer look at it and accept or reject it.
void WhenTheDialogShows(std::function<void(QFileDialog&)> answer)
{
    // The zero-delay timer fires only when the event loop next turns, and that happens inside the
    // modal dialog's own loop. This lets the answer run while the dialog is open, so the call must
    // come before the blocking dialog call.
    QTimer::singleShot(0, [answer = std::move(answer)] {
        // If no file dialog is the active modal widget, the cast gives null and QVERIFY fails the
        // test and returns from this lambda only, so answer is never called.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        answer(*dialog);
    });
}

} // namespace

// QTest runs each private slot as one test case, in the order declared, under the application
// object that QTEST_MAIN creates.
class PlatformTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A screen reader hears the program's own name, while the application's name, which is
    // the class of its windows, stays ASCII and no display name lengthens their captions.
    void theApplicationIsSpokenByItsOwnName()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Kolkomet"));
        platform::SetSpokenApplicationName(QStringLiteral("Колкомёт"));
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        QVERIFY(application);
        QCOMPARE(application->text(QAccessible::Name), QStringLiteral("Колкомёт"));
        QCOMPARE(application->role(), QAccessible::Application);
        // With no display name set, Qt falls back to the application name, so this checks that
        // SetSpokenApplicationName left the display name alone.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Kolkomet"));
    }

    // The first call picks the second filter and types a bare name. The second call, on the same
    // object, checks that the dialog reopens with the first call's file and filter.
    void theSaveDialogAddsTxtAndRemembersItsChoice()
    {
        TempFolder folder;
        platform::QtFileDialogs dialogs;
        QString filters;
        QStringList shownFilters;
        QString preselected;
        WhenTheDialogShows([&](QFileDialog& dialog) {
            filters = dialog.nameFilters().join(QLatin1Char('|'));
            // The file-type combo box is an inner widget of Qt's own dialog, found by object name.
            // If it is missing, shownFilters stays empty and the check against the expected list
            // fails.
            if (auto* list = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
                for (int i = 0; i < list->count(); ++i) {
                    shownFilters << list->itemText(i);
                }
            }
            preselected = dialog.selectedNameFilter();
            QVERIFY(dialog.acceptMode() == QFileDialog::AcceptSave);
            QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
            dialog.setDirectory(QString::fromStdString(folder.Path()));
            // This picks «Все файлы», yet the expected result is still reply.txt, so the extension
            // is added whichever filter is chosen.
            dialog.selectNameFilter(dialog.nameFilters().at(1));
            dialog.selectFile(QStringLiteral("reply"));
            static_cast<QDialog&>(dialog).accept(); // as the user pressing the button
        });
        // This call blocks in the dialog's loop until the queued answer accepts it.
        const auto first = dialogs.GetSaveFileName(nullptr);
        QCOMPARE(filters, QStringLiteral("Текстовые файлы (*.txt)|Все файлы (*)"));
        // The combo box lists the filter names without their patterns.
        QCOMPARE(shownFilters, (QStringList{"Текстовые файлы", "Все файлы"}));
        QCOMPARE(preselected, QStringLiteral("Текстовые файлы"));
        // value_or turns a cancelled dialog into an empty string, so a cancel fails this
        // comparison instead of throwing.
        QCOMPARE(first.value_or(QString()), QString::fromStdString(folder / "reply.txt"));

        QString remembered;
        QString rememberedFilter;
        WhenTheDialogShows([&](QFileDialog& dialog) {
            remembered = dialog.selectedFiles().value(0);
            rememberedFilter = dialog.selectedNameFilter();
            dialog.reject();
        });
        // A rejected dialog yields no value at all, not an empty path.
        QCOMPARE(dialogs.GetSaveFileName(nullptr), std::nullopt);
        QCOMPARE(remembered, QString::fromStdString(folder / "reply.txt"));
        QCOMPARE(rememberedFilter, QStringLiteral("Все файлы"));
    }

    // The file is never created: an open dialog must still return a name typed for a file that
    // does not exist, joined to the chosen folder.
    void theOpenDialogTakesAMissingFile()
    {
        TempFolder folder;
        platform::QtFileDialogs dialogs;
        WhenTheDialogShows([&](QFileDialog& dialog) {
            QVERIFY(dialog.acceptMode() == QFileDialog::AcceptOpen);
            dialog.setDirectory(QString::fromStdString(folder.Path()));
            dialog.selectFile(QStringLiteral("missing.txt"));
            static_cast<QDialog&>(dialog).accept(); // as the user pressing the button
        });
        QCOMPARE(dialogs.GetOpenFileName(nullptr).value_or(QString()),
                 QString::fromStdString(folder / "missing.txt"));
    }

    // Each look() queues one timer before the blocking call, so each box is inspected and clicked
    // in turn. Every box adds four entries to seen: title, text, button label and icon number.
    void messageBoxesCarryTheTitleAndOneOkButton()
    {
        platform::QtMessageBoxes boxes;
        QStringList seen;
        const auto look = [&seen] {
            QTimer::singleShot(0, [&seen] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                QCOMPARE(box->buttons().size(), 1);
                seen << box->windowTitle() << box->text() << box->buttons().front()->text()
                     << QString::number(box->icon());
                box->buttons().front()->click();
            });
        };
        look();
        // The expected text shows both the CRLF and the lone CR turned into LF.
        boxes.ShowMessage(nullptr, QStringLiteral("Программа Колкомёт\r\nвторая\rтретья"));
        look();
        boxes.ShowError(nullptr, QStringLiteral("Stream write error."));
        look();
        boxes.ShowWarning(nullptr, QStringLiteral("Закройте другое окно."));
        // The icon numbers tell the kinds apart: no icon for a plain message, Critical for an
        // error, Warning for a warning.
        QCOMPARE(seen, (QStringList{
                           "Колкомёт", "Программа Колкомёт\nвторая\nтретья", "OK",
                           QString::number(QMessageBox::NoIcon), "Колкомёт", "Stream write error.",
                           "OK", QString::number(QMessageBox::Critical), "Колкомёт",
                           "Закройте другое окно.", "OK", QString::number(QMessageBox::Warning)}));
    }

    void aKeyIsNamedByItsLatinLetterWhateverTheLayout()
    {
        using platform::KeySymbols;
        // X keysyms: Latin letters and digits are their ASCII codes.
        constexpr std::uint32_t Ef = 0x6c6, EfCapital = 0x6e6; // «ф», «Ф»
        constexpr std::uint32_t Ampersand = '&', Comma = ',', Escape = 0xff1b;
        // Each case gives the key's symbols as lower and upper level for each layout, the index of
        // the active layout, the X key code, and the expected letter, where 0 means no letter. For
        // example, in the third case the only layout knows just ф/Ф, so the letter comes from the
        // key's place on a US keyboard, 'A' for 38.
        const struct
        {
            const char* name;
            std::vector<KeySymbols> layouts;
            int active;
            std::uint32_t keyCode;
            char letter;
        } cases[] = {
            {"us,ru with us active: the US letter", {{'a', 'A'}, {Ef, EfCapital}}, 0, 38, 'A'},
            {"us,ru with ru active: the other layout's letter",
             {{'a', 'A'}, {Ef, EfCapital}},
             1,
             38,
             'A'},
            {"ru alone: the key's place on a US keyboard", {{Ef, EfCapital}}, 0, 38, 'A'},
            {"an active Latin layout wins over the US place", {{'q', 'Q'}}, 0, 24, 'Q'},
            {"azerty's A key sits where US has Q", {{'a', 'A'}}, 0, 24, 'A'},
            {"a digit on the second level", {{Ampersand, '1'}}, 0, 10, '1'},
            {"ru alone, the digit row", {{'1', '!'}}, 0, 10, '1'},
            {"the comma key of ru names no letter", {{Comma, Comma}}, 0, 61, 0},
            {"Esc names no letter", {{Escape, 0}}, 0, 9, 0},
            {"a key without symbols, on a letter's place", {}, 0, 54, 'C'},
        };
        for (const auto& c : cases) {
            // c.name labels whichever case fails.
            QVERIFY2(platform::ShortCutLetter(c.layouts, c.active, c.keyCode) == c.letter, c.name);
        }
    }

    void theClipboardReadsStopAtTheFirstNul()
    {
        platform::QtClipboard clipboard;
        // Both the wrapper and Qt's clipboard return the CRLF unchanged, so SetText does not
        // rewrite line ends.
        clipboard.SetText(QStringLiteral("Привет\r\nмир"));
        QCOMPARE(clipboard.DirectText(), QStringLiteral("Привет\r\nмир"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Привет\r\nмир"));

        // setMimeData takes ownership of the object, so it is never deleted here.
        auto* data = new QMimeData;
        data->setText(QStringLiteral("до") + QChar(u'\0') + QStringLiteral("после"));
        QGuiApplication::clipboard()->setMimeData(data);
        // Only the text before the embedded NUL is returned.
        QCOMPARE(clipboard.DirectText(), QStringLiteral("до"));

        // An empty mime data object has no text, so both reads give an empty string.
        QGuiApplication::clipboard()->setMimeData(new QMimeData);
        QCOMPARE(clipboard.DirectText(), QString());
        QCOMPARE(clipboard.GeneralText(), QString());
    }
};

QTEST_MAIN(PlatformTests)
#include "PlatformTests.moc"
