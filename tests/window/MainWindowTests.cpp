// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"
#include "engine/Random.h"
#include "platform/QtText.h"
#include "storage/TextFile.h"
#include "storage/WorkingFiles.h"
#include "ui/ControlLook.h"
#include "ui/EditorText.h"
#include "ui/SingleInstance.h"
#include "ui/Startup.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QWheelEvent>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sys/file.h>
#include <tuple>
#include <unistd.h>

using engine::Text;
using storage::ReadTextFile;
using storage::WriteTextFile;

class MainWindowTests : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> w;

    void WriteWorkingFiles()
    {
        WriteTextFile(w->folder / "Text.txt", u"Пост оппонента.\nВторая строка.");
        WriteTextFile(w->folder / "Arguments.txt", u"Раз.\r\nДва.");
        WriteTextFile(w->folder / "Additions.txt", u"Ха.");
        WriteTextFile(w->folder / "Result.txt", u"[quote]старое[/quote]\r\rответ");
        WriteTextFile(w->folder / "HisName.txt", u"  Вася  \r\n");
    }

    // A run under a style the user may set (QT_STYLE_OVERRIDE) is worth nothing when Qt fell
    // back to its own because that style is not installed.
    static bool StyleAskedForIsMissing()
    {
        const QString asked = qEnvironmentVariable("QT_STYLE_OVERRIDE");
        return !asked.isEmpty() &&
               QApplication::style()->name().compare(asked, Qt::CaseInsensitive);
    }

#define SKIP_WITHOUT_THE_STYLE_ASKED_FOR()                                                         \
    if (StyleAskedForIsMissing()) {                                                                \
        QSKIP("the style QT_STYLE_OVERRIDE names is not installed");                               \
    }

private Q_SLOTS:
    // The window's own font, as the program has it, unless the run is to show the window in
    // the system's font (KOLKOMET_TEST_WITHOUT_TAHOMA).
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("KOLKOMET_TEST_WITHOUT_TAHOMA")) {
            ui::RegisterProgramFont();
        }
    }

    void init()
    {
        w = std::make_unique<WindowFixture>();
        WriteWorkingFiles();
        QVERIFY(w->Open());
    }

    void cleanup()
    {
        w.reset();
    }

    void startUpLoadsTheWorkingFiles()
    {
        QCOMPARE(ui::EditorText(w->form->Memo1), Text(u"Пост оппонента.\r\nВторая строка."));
        QCOMPARE(ui::EditorText(w->form->Memo2), Text(u"Раз.\r\nДва."));
        QCOMPARE(ui::EditorText(w->form->Memo3), Text(u"Ха."));
        QCOMPARE(ui::EditorText(w->form->Memo4), Text(u"[quote]старое[/quote]\r\n\r\nответ"));
        QCOMPARE(w->form->Edit2->text(), QStringLiteral("Вася"));
        QCOMPARE(w->form->Edit1->text(), QStringLiteral("****"));
        QCOMPARE(w->form->PageControl1->currentWidget(), w->form->TabSheet1);
        QCOMPARE(QApplication::focusWidget(), w->TabStrip());
        QCOMPARE(w->form->ActiveEditor(), w->form->Memo1);
        QCOMPARE(w->form->windowTitle(), QStringLiteral("Колкомёт 1.4"));
        const QImage icon = w->form->windowIcon().pixmap(QSize(32, 32), 1.0).toImage();
        QCOMPARE(icon.size(), QSize(32, 32));
        QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);                  // transparent ground
        QCOMPARE(icon.pixelColor(16, 18), QColor(0xE0, 0x10, 0x10)); // red face
        QVERIFY(w->messages.messages.isEmpty());
    }

    void aMissingFileLeavesItsControlEmpty()
    {
        w->Close();
        QFile::remove(QString::fromStdString(w->folder / "Additions.txt"));
        QFile::remove(QString::fromStdString(w->folder / "HisName.txt"));
        QVERIFY(w->Open());
        QCOMPARE(ui::EditorText(w->form->Memo3), Text());
        QCOMPARE(w->form->Edit2->text(), QString());
        QCOMPARE(ui::EditorText(w->form->Memo2), Text(u"Раз.\r\nДва."));
    }

    void closingWritesAllFiveAndTheMaskStartsOver()
    {
        ui::SetEditorText(w->form->Memo1, u"новый\r\nпост");
        ui::SetEditorText(w->form->Memo4, u"");
        w->form->Edit1->setText(QStringLiteral("###"));
        w->form->Edit2->setText(QStringLiteral("  Петя \t"));
        w->form->close();
        w->Close();
        QCOMPARE(ReadTextFile(w->folder / "Text.txt"), Text(u"новый\r\nпост"));
        QCOMPARE(ReadTextFile(w->folder / "Arguments.txt"), Text(u"Раз.\r\nДва."));
        QCOMPARE(ReadTextFile(w->folder / "Additions.txt"), Text(u"Ха."));
        QCOMPARE(ReadBytes(w->folder / "Result.txt"), std::string("\xFF\xFE"));
        QCOMPARE(ReadTextFile(w->folder / "HisName.txt"), Text(u"Петя\r\n"));

        QVERIFY(w->Open());
        QCOMPARE(w->form->Edit1->text(), QStringLiteral("****"));
        QCOMPARE(w->form->Edit2->text(), QStringLiteral("Петя"));
    }

    // Another program's change to a text the window did not change survives the exit; a text
    // changed in the window, and one whose file went missing, are written; so is a file that
    // still holds what was read, in another form than the program's.
    void theExitWritesOnlyWhatChangedOrIsMissing()
    {
        WriteTextFile(w->folder / "Arguments.txt", u"Правка другой программой.");
        QVERIFY(std::filesystem::remove(w->folder / "Additions.txt"));
        QTest::keyClicks(w->form->Memo1, QStringLiteral("!"));
        w->Close();
        QCOMPARE(ReadTextFile(w->folder / "Text.txt"), Text(u"!Пост оппонента.\r\nВторая строка."));
        QCOMPARE(ReadTextFile(w->folder / "Arguments.txt"), Text(u"Правка другой программой."));
        QCOMPARE(ReadTextFile(w->folder / "Additions.txt"), Text(u"Ха."));
        QCOMPARE(ReadTextFile(w->folder / "Result.txt"),
                 Text(u"[quote]старое[/quote]\r\n\r\nответ"));
        QCOMPARE(ReadTextFile(w->folder / "HisName.txt"), Text(u"Вася\r\n"));
    }

    // At the exit an unchanged text is written in the program's form where its file still holds
    // the bytes that were read: FF FE first, CR LF between lines, the name trimmed. A file
    // changed since, or one that holds more than its text (after a U+0000), stays as it is.
    void theExitPutsUnchangedFilesInTheProgramsForm()
    {
        const std::string utf16 = std::string("\x1F\x04\x40\x04\x0A\x00", 6); // "Пр" LF
        const std::string crLf = std::string("\xFF\xFE\x1F\x04\x40\x04\x0D\x00\x0A\x00", 10);
        const struct
        {
            const char* name;
            std::string before;    // what the window reads
            std::string meanwhile; // what another program writes, or nothing
            std::string after;     // the file after the exit
        } rows[] = {
            {"Text.txt", utf16, {}, crLf},
            {"Arguments.txt",
             "\xFF\xFE" + utf16,
             "\xFF\xFE" + utf16 + std::string("\x0A\x00", 2),
             {}},
            // The same bytes written again: what counts is what the file holds.
            {"Additions.txt", "\xFF\xFE" + utf16, "\xFF\xFE" + utf16, crLf},
            {"Result.txt", utf16 + std::string("\x00\x00\x41\x00", 4), {}, {}},
            {"HisName.txt",
             std::string("\xFF\xFE \x00\x12\x04\x0D\x00\x0A\x00", 10),
             {},
             std::string("\xFF\xFE\x12\x04\x0D\x00\x0A\x00", 8)},
        };
        w->Close();
        for (const auto& row : rows) {
            WriteBytes(w->folder / row.name, row.before);
        }
        QVERIFY(w->Open());
        for (const auto& row : rows) {
            if (!row.meanwhile.empty()) {
                WriteBytes(w->folder / row.name, row.meanwhile);
            }
        }
        w->Close();
        for (const auto& row : rows) {
            const std::string& expected = !row.after.empty()       ? row.after
                                          : !row.meanwhile.empty() ? row.meanwhile
                                                                   : row.before;
            QVERIFY2(ReadBytes(w->folder / row.name) == expected, row.name);
        }
    }

    // A name longer than a line edit holds by default is written whole in the program's form.
    void theExitKeepsALongNameWhole()
    {
        std::string name;
        for (int i = 0; i < 40000; ++i) {
            name += std::string("a\0", 2);
        }
        w->Close();
        WriteBytes(w->folder / "HisName.txt", name);
        QVERIFY(w->Open());
        w->Close();
        QVERIFY(ReadBytes(w->folder / "HisName.txt") ==
                "\xFF\xFE" + name + std::string("\x0D\x00\x0A\x00", 4));
    }

    // A file left in another form that cannot be written now keeps its bytes, and the exit
    // neither asks about it nor keeps a copy of its text: only its form was to change.
    void anUnchangedFileThatCannotBeRewrittenStaysWithoutAQuestion()
    {
        TempFolder dataHome;
        ScopedEnvironment data("XDG_DATA_HOME", dataHome.Path().c_str());
        const std::string before("h\0i\0\n\0", 6);
        w->Close();
        WriteBytes(w->folder / "Text.txt", before);
        // Another name makes it a file written in place, and another program's lock keeps
        // that from happening.
        std::filesystem::create_hard_link(w->folder / "Text.txt", w->folder / "Link.txt");
        const int held = ::open((w->folder / "Text.txt").c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        QVERIFY(w->Open());
        const bool closed = w->form->close();
        w->Close();
        ::close(held);
        QVERIFY(closed);
        QVERIFY(w->messages.unsavedQuestions.isEmpty());
        QVERIFY(ReadBytes(w->folder / "Text.txt") == before);
        QCOMPARE(ListFolder(dataHome.Path()), std::string());
    }

    // An installed copy's first run after an update: yesterday's texts beside the program, the
    // data folder holding only the text the first autosave put there. Every start shows all
    // five, and the exit moves the rest.
    void yesterdaysTextsMoveToTheDataFolderAllTogether()
    {
        w->Close();
        const storage::WorkingFolders folders{w->folder / "data/", w->folder.Path(), true, {}};
        const auto open = [&] {
            w->form = std::make_unique<ui::TForm1>(folders, w->Fakes());
            w->form->show();
            const bool active = QTest::qWaitForWindowActive(w->form.get());
            w->form->Work().BeforeInput();
            return active;
        };
        QVERIFY(open());
        QTest::keyClicks(w->form->Memo1, QStringLiteral("!"));
        w->form->Work().SaveAsked();
        w->form->Work().FinishSaves();
        QCOMPARE(ListFolder(folders.save), std::string("Text.txt"));
        w->Close();
        QCOMPARE(ListFolder(folders.save),
                 std::string("Additions.txt Arguments.txt HisName.txt Result.txt Text.txt"));
        QVERIFY(std::filesystem::remove(folders.save + "Arguments.txt"));
        QVERIFY(open());
        QCOMPARE(ui::EditorText(w->form->Memo1), Text(u"!Пост оппонента.\r\nВторая строка."));
        QCOMPARE(ui::EditorText(w->form->Memo2), Text(u"Раз.\r\nДва."));
        QCOMPARE(ui::EditorText(w->form->Memo3), Text(u"Ха."));
        QCOMPARE(w->form->Edit2->text(), QStringLiteral("Вася"));
    }

    void theFilesAreSavedOnlyOnce()
    {
        w->form->FormDestroy();
        WriteTextFile(w->folder / "Text.txt", u"written meanwhile");
        ui::SetEditorText(w->form->Memo1, u"changed");
        w->Close();
        QCOMPARE(ReadTextFile(w->folder / "Text.txt"), Text(u"written meanwhile"));
    }

    // Under a dark theme the desktop's near-white text would vanish on the yellow and lime
    // grounds; under a light one its own text colour stays.
    void everyTextIsReadableUnderAnyTheme_data()
    {
        QTest::addColumn<QColor>("desktopText");
        QTest::addColumn<bool>("kept");
        QTest::newRow("dark theme") << QColor(0xEE, 0xEE, 0xEE) << false;
        QTest::newRow("light theme, navy text") << QColor(0, 0, 0x80) << true;
    }

    void everyTextIsReadableUnderAnyTheme()
    {
        QFETCH(QColor, desktopText);
        QFETCH(bool, kept);
        const QPalette before = QApplication::palette();
        QPalette desktop = before;
        desktop.setColor(QPalette::WindowText, desktopText);
        desktop.setColor(QPalette::Text, desktopText);
        desktop.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        desktop.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
        QApplication::setPalette(desktop);
        w = std::make_unique<WindowFixture>();
        QVERIFY(w->Open());
        QApplication::setPalette(before);
        auto& f = *w->form;
        int keptCount = 0;
        for (const ui::TMemo* memo : {f.Memo1, f.Memo2, f.Memo3, f.Memo4}) {
            const QPalette colours = memo->palette();
            const QColor text = colours.color(QPalette::Active, QPalette::Text);
            const QColor ground = colours.color(QPalette::Active, QPalette::Base);
            QVERIFY2(ui::ContrastRatio(text, ground) >= 4.5, qPrintable(memo->objectName()));
            if (ui::ContrastRatio(desktopText, ground) >= ui::KeptContrast) {
                QCOMPARE(text, desktopText); // the desktop's own colour where it reads well
                ++keptCount;
            }
        }
        QCOMPARE(keptCount > 0, kept);
        const QList<QWidget*> captions{f.Label1,    f.Label2,    f.CheckBox1,
                                       f.CheckBox2, f.CheckBox3, f.CheckBox4};
        for (const QWidget* caption : captions) {
            const QColor text = caption->palette().color(QPalette::Active, QPalette::WindowText);
            QVERIFY2(ui::ContrastRatio(text, QColor(140, 140, 140)) >= 4.5,
                     qPrintable(caption->objectName()));
        }
        // Yellow on the dark theme: 1.06 to 1 with the desktop's colour, black instead.
        QCOMPARE(ui::ReadableTextColour(QColor(0xEE, 0xEE, 0xEE), QColor(255, 255, 128)),
                 QColor(0, 0, 0));
    }

    // The contrast of a caption as drawn: the pixel that stands out most from the ground, the
    // image's commonest colour, a few pixels in from its edges where frames are drawn.
    static double DrawnContrast(QWidget* widget, QRect area)
    {
        const QImage image = widget->grab(area.adjusted(3, 2, -3, -2))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ++counts[image.pixel(x, y)];
            }
        }
        QRgb ground = 0;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                ground = it.key();
            }
        }
        double strongest = 1.0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            strongest = std::max(strongest, ui::ContrastRatio(QColor(it.key()), QColor(ground)));
        }
        return strongest;
    }

    // The desktops the window is drawn under: Qt's own light palette, a light one of the kind
    // KDE ships (dark grey text, near-white grounds), a dark one and a high-contrast one.
    static void AddDesktopPalettes()
    {
        QTest::addColumn<QPalette>("desktop");
        const auto palette =
            [](std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles) {
                QPalette colours;
                for (const auto& [role, colour] : roles) {
                    colours.setColor(role, colour);
                }
                return colours;
            };
        QTest::newRow("light") << QApplication::style()->standardPalette();
        QTest::newRow("breeze light") << palette({{QPalette::Window, QColor(0xEF, 0xF0, 0xF1)},
                                                  {QPalette::WindowText, QColor(0x23, 0x26, 0x29)},
                                                  {QPalette::Button, QColor(0xFC, 0xFC, 0xFC)},
                                                  {QPalette::ButtonText, QColor(0x23, 0x26, 0x29)},
                                                  {QPalette::Base, QColor(0xFF, 0xFF, 0xFF)},
                                                  {QPalette::Text, QColor(0x23, 0x26, 0x29)},
                                                  {QPalette::Light, QColor(0xFF, 0xFF, 0xFF)},
                                                  {QPalette::Mid, QColor(0xC4, 0xC9, 0xCD)},
                                                  {QPalette::Dark, QColor(0x88, 0x8E, 0x93)},
                                                  {QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9)}});
        QTest::newRow("dark") << palette({{QPalette::Window, QColor(0x30, 0x30, 0x30)},
                                          {QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE)},
                                          {QPalette::Button, QColor(0x35, 0x35, 0x35)},
                                          {QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE)},
                                          {QPalette::Base, QColor(0x20, 0x20, 0x20)},
                                          {QPalette::Text, QColor(0xEE, 0xEE, 0xEE)},
                                          {QPalette::Light, QColor(0x50, 0x50, 0x50)},
                                          {QPalette::Dark, QColor(0x18, 0x18, 0x18)}});
        QTest::newRow("high contrast")
            << QPalette(Qt::white, Qt::black, Qt::white, Qt::white, Qt::white, Qt::white, Qt::white,
                        Qt::black, Qt::black);
    }

    // Every caption of the window, its tabs and its menu bar, as drawn under the desktop's
    // palette, against what it is drawn on.
    void everyCaptionStandsOutFromItsGround_data()
    {
        AddDesktopPalettes();
    }

    void everyCaptionStandsOutFromItsGround()
    {
        SKIP_WITHOUT_THE_STYLE_ASKED_FOR();
        QFETCH(QPalette, desktop);
        const QPalette before = QApplication::palette();
        QApplication::setPalette(desktop);
        w = std::make_unique<WindowFixture>();
        QVERIFY(w->Open());
        auto& f = *w->form;
        f.Edit2->setText(QStringLiteral("Вася"));
        QStringList faint;
        std::map<QString, double> least; // by kind of caption, for the log
        const auto check = [&](const QString& kind, const QString& name, QWidget* widget,
                               QRect area) {
            const double ratio = DrawnContrast(widget, area);
            least[kind] = least.count(kind) ? std::min(least[kind], ratio) : ratio;
            if (ratio < 4.5) {
                faint << QStringLiteral("%1 %2:1").arg(name).arg(ratio, 0, 'f', 2);
            }
        };
        for (int tab = 0; tab < w->TabStrip()->count(); ++tab) {
            for (const int current : {tab, (tab + 1) % w->TabStrip()->count()}) {
                f.PageControl1->setCurrentIndex(current);
                check(current == tab ? "active tab" : "other tab",
                      w->TabStrip()->tabText(tab) + (current == tab ? " (active)" : ""),
                      w->TabStrip(), w->TabStrip()->tabRect(tab));
            }
        }
        for (QAction* menu : f.MainMenu1->actions()) {
            check("menu bar", menu->text(), f.MainMenu1, f.MainMenu1->actionGeometry(menu));
        }
        for (QLabel* caption : {f.Label1, f.Label2}) {
            check("label", caption->objectName(), caption, caption->rect());
        }
        for (QCheckBox* box : {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4}) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            check("check box", box->objectName(), box,
                  box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box));
        }
        for (QPushButton* button : {f.Button2, f.Button1}) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            check("button", button->objectName(), button,
                  button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button));
        }
        for (QLineEdit* field : {f.Edit1, f.Edit2}) {
            check("field", field->objectName(), field, field->rect());
        }
        QApplication::setPalette(before);
        QStringList figures;
        for (const auto& [kind, ratio] : least) {
            figures << QStringLiteral("%1 %2:1").arg(kind).arg(ratio, 0, 'f', 2);
        }
        qInfo("least contrast: %s", qPrintable(figures.join(u", ")));
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u", ")));
    }

    // A check box tells its state at a glance under every desktop: unchecked, the inside of
    // the box is no darker than the form it sits on, so it does not read as filled; checked,
    // a mark that stands out from that inside (3:1) covers a good part of it.
    void aCheckedBoxTellsItselfFromAnUncheckedOne_data()
    {
        AddDesktopPalettes();
    }

    void aCheckedBoxTellsItselfFromAnUncheckedOne()
    {
        SKIP_WITHOUT_THE_STYLE_ASKED_FOR();
        QFETCH(QPalette, desktop);
        const QPalette before = QApplication::palette();
        QApplication::setPalette(desktop);
        w = std::make_unique<WindowFixture>();
        QVERIFY(w->Open());
        auto& f = *w->form;
        const auto lightness = [](QColor colour) { return ui::ContrastRatio(colour, Qt::black); };
        const QColor form = f.findChild<QWidget*>("Client")->palette().color(QPalette::Window);
        QStringList unclear;
        for (QCheckBox* box : {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4}) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect inside = box->style()
                                     ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                     .adjusted(3, 3, -3, -3);
            const bool was = box->isChecked();
            const auto draw = [&](bool checked) {
                box->setChecked(checked);
                return box->grab(inside).toImage().convertToFormat(QImage::Format_RGB32);
            };
            const QImage empty = draw(false);
            const QImage marked = draw(true);
            box->setChecked(was);
            QColor fill(empty.pixel(empty.width() / 2, empty.height() / 2));
            int mark = 0;
            double darkest = 21.0; // the mark's darkest pixel, as its contrast to black
            for (int y = 0; y < marked.height(); ++y) {
                for (int x = 0; x < marked.width(); ++x) {
                    const QColor pixel(marked.pixel(x, y));
                    mark += ui::ContrastRatio(pixel, fill) >= 3.0;
                    darkest = std::min(darkest, lightness(pixel));
                }
            }
            const double covered = double(mark) / (marked.width() * marked.height());
            qInfo("%s: inside %s on the form's %s, the mark covers %.0f%%, its darkest %.2f:1 "
                  "to black",
                  qPrintable(box->objectName()), qPrintable(fill.name()), qPrintable(form.name()),
                  covered * 100, darkest);
            // White with a black mark, as the README has it.
            const bool whiteWithBlack = ui::ContrastRatio(fill, Qt::white) < 1.1 && darkest < 1.5;
            if (lightness(fill) < lightness(form) || covered < 0.15 || !whiteWithBlack) {
                unclear << box->objectName();
            }
        }
        QApplication::setPalette(before);
        QVERIFY2(unclear.isEmpty(), qPrintable(unclear.join(u", ")));
    }

    // Each check box and button shows its whole caption in the font the window has, whatever
    // font the system gives and whatever style it is drawn in: the caption's advance and its
    // ink fit the room the style leaves for it.
    void everyCaptionFitsItsControl()
    {
        SKIP_WITHOUT_THE_STYLE_ASKED_FOR();
        auto& f = *w->form;
        if (!qEnvironmentVariableIsEmpty("KOLKOMET_TEST_WITHOUT_TAHOMA")) {
            if (QFontDatabase::families().isEmpty()) {
                QSKIP("the font configuration finds no fonts at all");
            }
            QVERIFY(QFontInfo(f.font()).family() != QStringLiteral("Tahoma"));
        }
        QStringList clipped;
        const auto check = [&clipped](QWidget* control, const QString& caption, QRect room) {
            const QFontMetricsF metrics(control->font());
            const double needed = std::max(metrics.horizontalAdvance(caption),
                                           metrics.tightBoundingRect(caption).right());
            qInfo("%s «%s» in %s %gpx: needs %.1f, has %d", qPrintable(control->objectName()),
                  qPrintable(caption), qPrintable(QFontInfo(control->font()).family()),
                  control->font().pixelSize() > 0 ? double(control->font().pixelSize())
                                                  : control->font().pointSizeF(),
                  needed, room.width());
            if (needed > room.width() || metrics.height() > room.height() + 1 ||
                !control->rect().contains(room)) {
                clipped << QStringLiteral("%1 %2 of %3").arg(caption).arg(needed).arg(room.width());
            }
        };
        for (QCheckBox* box : {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4}) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            check(box, box->text(),
                  box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box));
            QVERIFY2(f.Panel3->rect().contains(box->geometry()), qPrintable(box->objectName()));
        }
        for (QPushButton* button : {f.Button2, f.Button1}) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect contents =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            check(button, button->text(), contents);
        }
        for (int tab = 0; tab < w->TabStrip()->count(); ++tab) {
            const QRect rect = w->TabStrip()->tabRect(tab);
            check(w->TabStrip(), w->TabStrip()->tabText(tab), rect);
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u", ")));
    }

    // Where the design's width cannot hold a caption, its box grows, pushing the next column
    // right by as much; where the panel cannot hold the columns then, the boxes take a smaller
    // font until it can; a button takes a smaller font.
    void aCaptionTheDesignCannotHoldGrowsOrShrinks_data()
    {
        QTest::addColumn<int>("panelWidth");
        QTest::addColumn<bool>("smaller");
        QTest::newRow("room to grow") << 400 << false;
        QTest::newRow("no room") << 250 << true;
    }

    void aCaptionTheDesignCannotHoldGrowsOrShrinks()
    {
        QFETCH(int, panelWidth);
        QFETCH(bool, smaller);
        ui::ControlStyle style(11);
        QWidget panel;
        panel.resize(panelWidth, 40);
        QFont font = panel.font();
        font.setPixelSize(12);
        panel.setFont(font);
        auto* first = new QCheckBox(QStringLiteral("Выделять цитаты всегда"), &panel);
        auto* under = new QCheckBox(QStringLiteral("На всё"), &panel);
        auto* second = new QCheckBox(QStringLiteral("Цитировать кратко"), &panel);
        first->setGeometry(0, 2, 60, 16);
        under->setGeometry(0, 20, 70, 16);
        second->setGeometry(80, 2, 40, 16);
        ui::SetStyleWithin(&panel, &style);
        ui::FitOptionColumns(&panel, {{first, under}, {second}});
        QCOMPARE(first->width(), ui::CheckBoxWidthNeeded(first, first->font()));
        QCOMPARE(under->width(), 70);               // its design width holds it
        QCOMPARE(second->x(), first->width() + 10); // the design's gap
        QVERIFY(second->geometry().right() < panel.width());
        QCOMPARE(first->font().pixelSize() < 12, smaller);
        QCOMPARE(second->font(), first->font());

        auto* button = new QPushButton(QStringLiteral("Сгенерировать"), &panel);
        button->setStyle(&style);
        button->setFont(font);
        button->setGeometry(0, 0, smaller ? 50 : 200, 20);
        ui::FitButtonCaption(button);
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect room = style.subElementRect(QStyle::SE_PushButtonContents, &option, button);
        QVERIFY(QFontMetrics(button->font()).horizontalAdvance(button->text()) <= room.width());
        QCOMPARE(button->font().pixelSize() < 12, smaller);
    }

    // The fields show a short text whole: a name of four letters and the mask are not
    // scrolled, nor cut at the top or the bottom, by the style's frame and margins.
    void theFieldsShowTheirWholeText()
    {
        SKIP_WITHOUT_THE_STYLE_ASKED_FOR();
        auto& f = *w->form;
        f.Edit2->setText(QStringLiteral("Вася"));
        for (QLineEdit* field : {f.Edit1, f.Edit2}) {
            QStyleOptionFrame frame;
            frame.initFrom(field);
            frame.rect = field->rect();
            frame.lineWidth =
                field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, field);
            frame.midLineWidth = 0;
            frame.state |= QStyle::State_Sunken;
            frame.features = QStyleOptionFrame::None;
            // As QLineEdit lays its text out: the style's contents, less its own margins of 2
            // pixels on each side.
            const QRect room = field->style()
                                   ->subElementRect(QStyle::SE_LineEditContents, &frame, field)
                                   .marginsRemoved(field->textMargins())
                                   .adjusted(2, 0, -2, 0);
            const QFontMetricsF metrics(field->font());
            const QString text = field->text();
            const double needed =
                std::max(metrics.horizontalAdvance(text), metrics.tightBoundingRect(text).right());
            qInfo("%s «%s»: needs %.1f x %.1f, has %d x %d", qPrintable(field->objectName()),
                  qPrintable(text), needed, metrics.height(), room.width(), room.height());
            QVERIFY2(needed <= room.width() && metrics.height() <= room.height(),
                     qPrintable(field->objectName()));
        }
    }

    // The two rows of option boxes do not run into each other: what each box draws, its box
    // and its caption, lies inside it and clear of the boxes above and below it.
    void theRowsOfOptionsStayApart()
    {
        SKIP_WITHOUT_THE_STYLE_ASKED_FOR();
        auto& f = *w->form;
        std::map<QCheckBox*, QRect> drawn;
        for (QCheckBox* box : {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4}) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QStyle* style = box->style();
            const QRect indicator =
                style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QRect contents = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            const QRect line = style->itemTextRect(
                box->fontMetrics(), contents,
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, true, box->text());
            // The caption's ink on its line's baseline.
            const QRect caption =
                box->fontMetrics()
                    .tightBoundingRect(box->text())
                    .translated(line.left(), line.top() + box->fontMetrics().ascent());
            const QRect inside = indicator | caption;
            qInfo("%s: draws %d,%d %dx%d in %dx%d at %d,%d", qPrintable(box->objectName()),
                  inside.x(), inside.y(), inside.width(), inside.height(), box->width(),
                  box->height(), box->x(), box->y());
            QVERIFY2(box->rect().contains(inside), qPrintable(box->objectName()));
            drawn[box] = inside.translated(box->pos());
        }
        QVERIFY(!drawn[f.CheckBox1].intersects(drawn[f.CheckBox2]));
        QVERIFY(!drawn[f.CheckBox3].intersects(drawn[f.CheckBox4]));
        QVERIFY(!drawn[f.CheckBox1].intersects(drawn[f.CheckBox3]));
        QVERIFY(!drawn[f.CheckBox2].intersects(drawn[f.CheckBox4]));
    }

    // A second start that cannot hand over says where the running copy is, which process it
    // is, and what to do.
    void aSecondStartSaysWhatTheUserCanDo()
    {
        using Kind = ui::RunningAnswer::Kind;
        QCOMPARE(ui::SecondStartText({Kind::Silent, {}}),
                 QStringLiteral("Колкомёт уже открыт с этими текстами, но не отвечает.\n"
                                "Закройте другое окно или завершите остановленную программу и "
                                "запустите Колкомёт снова."));
        QCOMPARE(ui::SecondStartText({Kind::Silent, {}}, 4242),
                 QStringLiteral("Колкомёт уже открыт с этими текстами (процесс 4242), но не "
                                "отвечает.\nЗакройте другое окно или завершите процесс 4242 и "
                                "запустите Колкомёт снова."));
        QCOMPARE(ui::SecondStartText({Kind::Shown, QStringLiteral(":1")}, 7),
                 QStringLiteral("Колкомёт уже открыт с этими текстами (процесс 7) на дисплее :1.\n"
                                "Закройте его окно там и запустите Колкомёт снова."));
        QCOMPARE(ui::SecondStartText({Kind::Refused, QStringLiteral("unknown request")}),
                 QStringLiteral("Колкомёт уже открыт с этими текстами, но не принял этот запуск "
                                "(unknown request).\nПерейдите в его окно."));
    }

    // What a screen reader hears, through Qt's accessibility interfaces.
    void aScreenReaderNamesFieldsEditorsAndMenuItems()
    {
        auto& f = *w->form;
        const auto name = [](QObject* object) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
            return face ? face->text(QAccessible::Name) : QStringLiteral("(none)");
        };
        QCOMPARE(name(f.Edit1), QStringLiteral("Символы для замены имени"));
        QCOMPARE(name(f.Edit2), QStringLiteral("Имя оппонента"));
        QCOMPARE(name(f.Memo1), QStringLiteral("Текст для критики"));
        QCOMPARE(name(f.Memo2), QStringLiteral("Аргументы"));
        QCOMPARE(name(f.Memo3), QStringLiteral("Добавления"));
        QCOMPARE(name(f.Memo4), QStringLiteral("Результат"));
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(f.N2);
        QVERIFY(menu);
        QStringList items;
        for (int i = 0; i < menu->childCount(); ++i) {
            if (menu->child(i)->role() != QAccessible::Separator) {
                items << menu->child(i)->text(QAccessible::Name);
            }
        }
        QCOMPARE(items, (QStringList{"Очистить", "Выделить всё", "Вырезать", "Копировать",
                                     "Вставить", "Обвести цитату"}));
        QCOMPARE(menu->child(1)->text(QAccessible::Accelerator), QStringLiteral("Ctrl+A"));
    }

    void qtsOwnTextsAreRussian()
    {
        QVERIFY(ui::InstallRussianTranslations());
        const std::unique_ptr<QMenu> menu(w->form->Memo4->createStandardContextMenu());
        QStringList texts;
        for (const QAction* item : menu->actions()) {
            if (!item->isSeparator()) {
                texts << item->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
            }
        }
        for (const char* english :
             {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"}) {
            QVERIFY2(!texts.contains(QString::fromLatin1(english)), english);
        }
        QVERIFY(texts.contains(QStringLiteral("Вставить")));
    }

    // The autosave waits for a pause in the changes and saves only what changed; while the
    // changes go on, it saves a ceiling after the first; a save that failed is tried again a
    // ceiling later without another change. Each row leaves one interval out of reach.
    void theAutosaveWaitsForAPauseOrTheCeiling()
    {
        constexpr int Never = 3'600'000;
        w->Close();

        // A pause: two changes, one save of the two files they changed.
        QVERIFY(w->Open({/*pauseMs=*/20, /*ceilingMs=*/Never}));
        auto* f = w->form.get();
        for (const char* name : {"Text.txt", "Arguments.txt", "Additions.txt", "Result.txt"}) {
            QVERIFY(std::filesystem::remove(w->folder / name));
        }
        WindowFixture::Click(f->Memo2);
        WindowFixture::Select(f->Memo2, 4, 4); // after the first line
        int saves = f->Work().SavesStarted();
        QTest::keyClicks(f->Memo2, QStringLiteral("!"));
        QTest::keyClicks(f->Edit2, QStringLiteral("n"));
        QCOMPARE(ListFolder(w->folder.Path()), std::string("HisName.txt"));
        // The save is over when its thread is: one file can be there while the next is written.
        QTRY_VERIFY_WITH_TIMEOUT(f->Work().SavesStarted() > saves && !f->Work().SaveUnderWay(),
                                 30000);
        QCOMPARE(f->Work().SavesStarted(), saves + 1);
        QCOMPARE(ListFolder(w->folder.Path()), std::string("Arguments.txt HisName.txt"));
        QCOMPARE(ReadTextFile(w->folder / "Arguments.txt"), Text(u"Раз.!\r\nДва."));
        QCOMPARE(ReadTextFile(w->folder / "HisName.txt"), Text(u"Васяn\r\n"));
        // Saved once: nothing is left to save until the next change.
        QVERIFY(std::filesystem::remove(w->folder / "Arguments.txt"));
        f->Work().SaveAsked();
        f->Work().FinishSaves();
        QCOMPARE(ListFolder(w->folder.Path()), std::string("HisName.txt"));
        w->Close();

        // The ceiling: changes that never pause are saved all the same, a ceiling after the
        // first.
        QVERIFY(w->Open({/*pauseMs=*/Never, /*ceilingMs=*/100}));
        f = w->form.get();
        QVERIFY(std::filesystem::remove(w->folder / "Arguments.txt"));
        saves = f->Work().SavesStarted();
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        while (f->Work().SavesStarted() == saves && sinceFirst.elapsed() < 30000) {
            QTest::keyClicks(f->Memo2, QStringLiteral("x"));
            QTest::qWait(5);
        }
        QVERIFY2(f->Work().SavesStarted() > saves, "no save while the typing went on");
        QVERIFY2(sinceFirst.elapsed() >= 100, "saved before the ceiling");
        QTRY_VERIFY_WITH_TIMEOUT(!f->Work().SaveUnderWay(), 30000);
        QVERIFY(ReadTextFile(w->folder / "Arguments.txt").starts_with(u"x"));

        // A failed save, tried again with no change.
        QVERIFY(std::filesystem::remove(w->folder / "Text.txt"));
        QVERIFY(std::filesystem::create_directory(w->folder / "Text.txt"));
        QTest::keyClicks(f->Memo1, QStringLiteral("?"));
        QTRY_VERIFY(f->windowTitle().contains(QStringLiteral("не сохранено")));
        QVERIFY(std::filesystem::remove(w->folder / "Text.txt"));
        QTRY_COMPARE(f->windowTitle(), QStringLiteral("Колкомёт 1.4"));
        QVERIFY(ReadTextFile(w->folder / "Text.txt").starts_with(u"?"));
    }

    // However many descriptors the rest of the program holds (connections to its socket), a
    // save finds the ones it keeps in reserve.
    void aSaveFindsDescriptorsWhenAllOthersAreTaken()
    {
        auto& f = *w->form;
        QTest::keyClicks(f.Memo1, QStringLiteral("!"));
        {
            TakenDescriptors taken(0);
            f.Work().SaveAsked();
            f.Work().FinishSaves();
        }
        QCOMPARE(ReadTextFile(w->folder / "Text.txt"), Text(u"!Пост оппонента.\r\nВторая строка."));
        QCOMPARE(f.windowTitle(), QStringLiteral("Колкомёт 1.4"));
    }

    // A failed autosave shows in the caption, without a message in the way of the typing and
    // without repeating itself, and goes once a save succeeds.
    void aFailedAutosaveShowsInTheCaptionUntilASaveSucceeds()
    {
        auto& f = *w->form;
        QVERIFY(std::filesystem::remove(w->folder / "Text.txt"));
        QVERIFY(std::filesystem::create_directory(w->folder / "Text.txt"));
        QSignalSpy titles(&f, &QWidget::windowTitleChanged);
        for (const char* typed : {"!", "!"}) {
            QTest::keyClicks(f.Memo1, QString::fromLatin1(typed));
            f.Work().SaveAsked();
            f.Work().FinishSaves();
        }
        QCOMPARE(f.windowTitle(), QStringLiteral("Колкомёт 1.4 — не сохранено: Текст для критики"));
        QCOMPARE(titles.count(), 1);
        QVERIFY(w->messages.messages.isEmpty());

        QVERIFY(std::filesystem::remove(w->folder / "Text.txt"));
        QTest::keyClicks(f.Memo2, QStringLiteral("?"));
        f.Work().SaveAsked();
        f.Work().FinishSaves();
        QCOMPARE(f.windowTitle(), QStringLiteral("Колкомёт 1.4"));
        QCOMPARE(titles.count(), 2);
        QCOMPARE(ReadTextFile(w->folder / "Text.txt"),
                 Text(u"!!Пост оппонента.\r\nВторая строка."));
        QCOMPARE(ReadTextFile(w->folder / "Arguments.txt"), Text(u"?Раз.\r\nДва."));
    }

    // A copy taken between events, and a text put in a slice at a time over what the editor
    // held (which goes a slice at a time too), are the editor's text exactly, however small
    // the slices.
    void slicedCopiesAndSlicedTextsAreTheWholeText()
    {
        const Text texts[] = {
            u"",
            u"одна строка",
            u"CR LF\r\nlone LF\nlone CR\rend\r\n",
            u"\r\n\r\n\r",
            u"a pair \xD83D\xDE00 and \xD83D\xDE00\r\n\xD83D\xDE00",
            u"a lone high \xD800\r\nbefore a CR LF",
            u"kept as given: \u2029 and \uFDD0\r\nnext",
        };
        QPlainTextEdit whole;
        QPlainTextEdit sliced;
        for (const Text& text : texts) {
            for (const std::size_t units :
                 {std::size_t{1}, std::size_t{2}, std::size_t{3}, SIZE_MAX}) {
                const QByteArray row = QByteArray::number(static_cast<qulonglong>(units)) +
                                       " units, " + platform::ToQString(text).toUtf8();
                ui::SetEditorText(&whole, text);
                ui::SetEditorText(&sliced, u"старый\r\nответ \xD83D\xDE00");
                sliced.document()->setUndoRedoEnabled(true);
                ui::SlicedText showing(&sliced, text);
                int slices = 1;
                while (!showing.ShowSome(units)) {
                    ++slices;
                }
                QVERIFY2(ui::EditorText(&sliced) == ui::EditorText(&whole), row);
                QVERIFY2(sliced.document()->toRawText() == whole.document()->toRawText(), row);
                QVERIFY2(!sliced.document()->isUndoAvailable(), row);
                QVERIFY2(sliced.document()->isUndoRedoEnabled(), row);
                QVERIFY2(sliced.textCursor().position() == 0, row);
                QVERIFY2(units != 1 || slices > 10, row); // the old text went a unit a time

                ui::EditorCopy copy(&whole);
                while (!copy.CopySome(units)) {
                }
                const Text copied =
                    copy.Raw() ? engine::NormaliseLineBreaks(copy.Take(), u'\u2029') : copy.Take();
                QVERIFY2(copied == ui::EditorText(&whole), row);
            }
        }
    }

    // A change before the part already copied starts the copy again; one after it is copied
    // with the rest. Either way the save holds every change, and the plan knows it.
    void anAutosaveCopiesBetweenEventsAndHoldsEveryChange()
    {
        auto& f = *w->form;
        f.Work().SetSlices({/*copyUnits=*/4, /*showUnits=*/1 << 17});
        const int startedBefore = f.Work().SavesStarted();
        QTest::keyClicks(f.Memo1, QStringLiteral("!"));
        f.Work().SaveAsked();
        QVERIFY(f.Work().SaveUnderWay());
        QCOMPARE(f.Work().SavesStarted(), startedBefore); // still copying
        QTextCursor cursor(f.Memo1->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral(" конец"));
        cursor.setPosition(0);
        cursor.insertText(QStringLiteral("Начало "));
        QTRY_VERIFY(!f.Work().SaveUnderWay());
        QCOMPARE(f.Work().SavesStarted(), startedBefore + 1);
        const Text typed = ui::EditorText(f.Memo1);
        QCOMPARE(typed, Text(u"Начало !Пост оппонента.\r\nВторая строка. конец"));
        QCOMPARE(ReadTextFile(w->folder / "Text.txt"), typed);

        // A change made after the copy, while the texts are being written, is the next save's.
        f.Work().SetSlices({});
        f.Memo1->moveCursor(QTextCursor::Start);
        QTest::keyClicks(f.Memo1, QStringLiteral("1"));
        f.Work().SaveAsked();
        QCOMPARE(f.Work().SavesStarted(), startedBefore + 2); // a small copy is whole at once
        QTest::keyClicks(f.Memo1, QStringLiteral("2"));
        f.Work().FinishSaves();
        QCOMPARE(ReadTextFile(w->folder / "Text.txt"), Text(u"1") + typed);
        f.Work().SaveAsked();
        f.Work().FinishSaves();
        QCOMPARE(ReadTextFile(w->folder / "Text.txt"), Text(u"12") + typed);

        // A save asked for while one is under way starts after it.
        QTest::keyClicks(f.Memo2, QStringLiteral("a"));
        f.Work().SaveAsked();
        QTest::keyClicks(f.Memo3, QStringLiteral("b"));
        f.Work().SaveAsked();
        QTRY_VERIFY(!f.Work().SaveUnderWay());
        QCOMPARE(f.Work().SavesStarted(), startedBefore + 5);
        QCOMPARE(ReadTextFile(w->folder / "Arguments.txt"), Text(u"aРаз.\r\nДва."));
        QCOMPARE(ReadTextFile(w->folder / "Additions.txt"), Text(u"bХа."));
    }

    // A reply is composed on a thread of its own for a big post, and goes in a slice at a
    // time; it is the same reply, from the same draws, and a command, a key, the autosave or
    // the end that comes meanwhile acts on the whole of it.
    void aReplyComposedOrShownMeanwhileIsWholeForWhateverComes_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("composed by the window") << false;
        QTest::newRow("composed on a thread of its own") << true;
    }

    void aReplyComposedOrShownMeanwhileIsWholeForWhateverComes()
    {
        QFETCH(bool, elsewhere);
        auto& f = *w->form;
        ui::SetEditorText(f.Memo1, u"Первое. Второе! Третье? Четвёртое... Пятое.");
        ui::SetEditorText(f.Memo2, u"Ну-ну.\r\nЗачот.\r\nУчи албанский.");
        f.CheckBox2->setChecked(true);
        const auto generate = [&](std::size_t showUnits, std::size_t composeHereUnits) {
            // Elsewhere, the texts are copied a few units at a time first.
            f.Work().SetSlices(
                {composeHereUnits == 0 ? 4 : std::size_t{1} << 18, showUnits, composeHereUnits});
            engine::SetRandomState(7);
            QVERIFY(w->TriggerAction("Generate1"));
        };
        const std::size_t here = elsewhere ? 0 : SIZE_MAX;
        const auto busy = [&f] { return f.Work().Composing() || f.Work().ShowingReply(); };
        generate(SIZE_MAX, SIZE_MAX);
        QVERIFY(!busy());
        const Text reply = ui::EditorText(f.Memo4);
        const std::uint32_t drawn = engine::RandomState();
        QVERIFY(reply.size() > 40);

        generate(8, here);
        QCOMPARE(f.Work().Composing(), elsewhere);
        QVERIFY(busy());
        QTRY_VERIFY(!busy());
        QCOMPARE(ui::EditorText(f.Memo4), reply);
        QCOMPARE(engine::RandomState(), drawn);
        QCOMPARE(f.PageControl1->currentWidget(), f.TsResult);
        QVERIFY(!f.Memo4->document()->isUndoAvailable());

        // A command.
        generate(8, here);
        QVERIFY(w->TriggerAction("AcSubstitutes"));
        QVERIFY(!busy());
        QCOMPARE(ui::EditorText(f.Memo4), reply);

        // A key.
        generate(8, here);
        f.Memo4->setFocus();
        QTest::keyClick(f.Memo4, Qt::Key_Z);
        QVERIFY(!busy());
        QCOMPARE(ui::EditorText(f.Memo4), u"z" + reply); // at the caret, as the reply left it

        // The autosave: it waits for the reply and then saves it whole.
        generate(8, here);
        f.Work().SaveAsked();
        QVERIFY(busy());
        QVERIFY(!f.Work().SaveUnderWay());
        QTRY_VERIFY(!busy() && !f.Work().SaveUnderWay());
        QCOMPARE(ReadTextFile(w->folder / "Result.txt"), reply);

        // The end.
        ui::SetEditorText(f.Memo4, u"");
        generate(8, here);
        w->Close();
        QCOMPARE(ReadTextFile(w->folder / "Result.txt"), reply);
    }

    // The wheel over the tabs waits for a reply being composed or shown, as every other input
    // does: the page it turns to, and the editor that becomes active, are those it gives after
    // the reply is in.
    void theWheelOverTheTabsWaitsForTheReply()
    {
        auto& f = *w->form;
        ui::SetEditorText(f.Memo1, u"Первое. Второе! Третье? Четвёртое... Пятое.");
        ui::SetEditorText(f.Memo2, u"Ну-ну.\r\nЗачот.");
        const auto wheelAfterGenerate = [&](ui::WorkSlices slices) {
            f.ShowPage(f.TabSheet1);
            f.PageControl1Change();
            f.Work().SetSlices(slices);
            engine::SetRandomState(7);
            [&] { QVERIFY(w->TriggerAction("Generate1")); }();
            QTabBar* tabs = w->TabStrip();
            const QPointF at = tabs->tabRect(0).center();
            QWheelEvent wheel(at, tabs->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(tabs, &wheel);
            const bool waited = !f.Work().Busy();
            return std::tuple{waited, f.PageControl1->currentIndex(), f.ActiveEditor(),
                              ui::EditorText(f.Memo4)};
        };
        const auto oneThread = wheelAfterGenerate({SIZE_MAX, SIZE_MAX, SIZE_MAX});
        QCOMPARE(std::get<1>(oneThread), 2); // back from the result's page
        QCOMPARE(wheelAfterGenerate({4, 4, 0}), oneThread);
        QCOMPARE(wheelAfterGenerate({SIZE_MAX, 4, SIZE_MAX}), oneThread);
    }

    // The end that no one is asked about, during a composition, takes the reply into its file
    // without putting it into its editor first, and ends once the composition is over.
    void theEndDuringACompositionWritesTheReplyUnshown()
    {
        auto& f = *w->form;
        ui::SetEditorText(f.Memo1, u"Первое. Второе! Третье? Четвёртое... Пятое.");
        ui::SetEditorText(f.Memo2, u"Ну-ну.\r\nЗачот.");
        f.CheckBox2->setChecked(true);
        engine::SetRandomState(7);
        QVERIFY(w->TriggerAction("Generate1"));
        const Text reply = ui::EditorText(f.Memo4);
        ui::SetEditorText(f.Memo4, u"старый");
        f.Work().SaveAsked();
        f.Work().FinishSaves();
        for (const ui::WorkSlices slices :
             {ui::WorkSlices{4, 4, 0}, ui::WorkSlices{SIZE_MAX, 4, SIZE_MAX}}) {
            w->Close();
            QVERIFY(w->Open());
            auto& g = *w->form;
            ui::SetEditorText(g.Memo1, u"Первое. Второе! Третье? Четвёртое... Пятое.");
            ui::SetEditorText(g.Memo2, u"Ну-ну.\r\nЗачот.");
            g.CheckBox2->setChecked(true);
            g.Work().SetSlices(slices);
            engine::SetRandomState(7);
            QVERIFY(w->TriggerAction("Generate1"));
            QVERIFY(g.Work().Busy());
            g.FormDestroy(); // as a signal or a lost display ends it
            QVERIFY(!g.Work().Busy());
            QVERIFY(ui::EditorText(g.Memo4).size() < reply.size()); // never put in whole
            QCOMPARE(ReadTextFile(w->folder / "Result.txt"), reply);
        }
    }

    // A save still copying when a reply starts going in writes the whole reply, never the part
    // shown so far.
    void aSaveCopyingWhenAReplyStartsWritesTheWholeReply()
    {
        auto& f = *w->form;
        ui::SetEditorText(f.Memo1, u"Первое. Второе! Третье? Четвёртое... Пятое.");
        ui::SetEditorText(f.Memo2, u"Ну-ну.\r\nЗачот.\r\nУчи албанский.");
        f.CheckBox2->setChecked(true);
        engine::SetRandomState(7);
        QVERIFY(w->TriggerAction("Generate1"));
        const Text reply = ui::EditorText(f.Memo4);
        QVERIFY(reply.size() > 40);
        f.Work().SetSlices({/*copyUnits=*/16, /*showUnits=*/4});
        f.Work().SaveAsked();
        QVERIFY(f.Work().SaveUnderWay());
        engine::SetRandomState(7);
        QVERIFY(w->TriggerAction("Generate1"));
        QVERIFY(f.Work().ShowingReply());
        QTRY_VERIFY(!f.Work().ShowingReply() && !f.Work().SaveUnderWay());
        QCOMPARE(ReadTextFile(w->folder / "Result.txt"), reply);
    }

    // While the end asks about a text it cannot save, an autosave that comes meanwhile waits:
    // the end is the only writer until it is answered, and back at the window the save comes.
    void anAutosaveWaitsWhileTheEndAsks()
    {
        using platform::UnsavedChoice;
        auto& f = *w->form;
        QTest::keyClicks(f.Memo1, QStringLiteral("!"));
        QVERIFY(std::filesystem::remove(w->folder / "Text.txt"));
        QVERIFY(std::filesystem::create_directory(w->folder / "Text.txt"));
        const int started = f.Work().SavesStarted();
        bool underWayWhileAsked = false;
        // The autosave's ceiling comes while the user reads the question, and the user answers
        // while that save would still be written.
        w->messages.whileAsked = [&] {
            f.Work().SaveAsked();
            underWayWhileAsked = underWayWhileAsked || f.Work().SaveUnderWay();
        };
        w->messages.unsavedAnswers = {UnsavedChoice::TryAgain, UnsavedChoice::BackToWindow};
        QVERIFY(!f.close());
        w->messages.whileAsked = nullptr;
        QCOMPARE(w->messages.unsavedQuestions.size(), 2);
        QVERIFY(!underWayWhileAsked);
        // The end's two tries, through the save's own path, and the save that waited for them.
        QCOMPARE(f.Work().SavesStarted(), started + 3);
        QVERIFY(std::filesystem::remove(w->folder / "Text.txt"));
        QTRY_VERIFY(!f.Work().SaveUnderWay());
        f.Work().SaveAsked();
        f.Work().FinishSaves();
        QCOMPARE(ReadTextFile(w->folder / "Text.txt"), Text(u"!Пост оппонента.\r\nВторая строка."));
    }

    // Runs a command inside the program's event loop; gives 0 when it ended the program, or
    // -1 when the loop was still running a moment later.
    static int RunInTheEventLoop(const std::function<void()>& command)
    {
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        stillRunning.start(300);
        QTimer::singleShot(0, command);
        return QCoreApplication::exec();
    }

    // "Выход" and the close button ask while a text cannot be saved, and end only when it is
    // saved or the user gives it up.
    void theUsersEndAsksWhileATextCannotBeSaved()
    {
        using platform::UnsavedChoice;
        auto& f = *w->form;
        QTest::keyClicks(f.Memo4, QStringLiteral("!"));
        QTest::keyClicks(f.Edit2, QStringLiteral("!"));
        for (const char* name : {"Result.txt", "HisName.txt"}) {
            QVERIFY(std::filesystem::remove(w->folder / name));
            QVERIFY(std::filesystem::create_directory(w->folder / name));
        }
        // Each text by its page or label, its file and the reason on a line below.
        const QString why =
            QStringLiteral("Результат\n") + QString::fromStdString(w->folder / "Result.txt") +
            QStringLiteral(": Is a directory\n\nИмя оппонента\n") +
            QString::fromStdString(w->folder / "HisName.txt") + QStringLiteral(": Is a directory");

        w->messages.unsavedAnswers = {UnsavedChoice::TryAgain, UnsavedChoice::BackToWindow};
        QCOMPARE(RunInTheEventLoop([this] { QVERIFY(w->TriggerAction("Exit1")); }), -1);
        QCOMPARE(w->messages.unsavedQuestions.size(), 2);
        QCOMPARE(w->messages.unsavedQuestions[0],
                 QStringLiteral("Не удалось сохранить:\n\n") + why +
                     QStringLiteral("\n\nПовторить, выйти без сохранения или вернуться к окну?"));
        QVERIFY(!f.close());
        QCOMPARE(w->messages.unsavedQuestions.size(), 3);
        QVERIFY(f.isVisible());

        for (const char* name : {"Result.txt", "HisName.txt"}) {
            QVERIFY(std::filesystem::remove(w->folder / name));
        }
        QCOMPARE(RunInTheEventLoop([this] { QVERIFY(w->TriggerAction("Exit1")); }), 0);
        QCOMPARE(w->messages.unsavedQuestions.size(), 3);
        QCOMPARE(ReadTextFile(w->folder / "Result.txt"),
                 Text(u"![quote]старое[/quote]\r\n\r\nответ"));
        QVERIFY(w->messages.messages.isEmpty());
    }

    void endingWithoutSavingKeepsNothing()
    {
        TempFolder dataHome;
        ScopedEnvironment data("XDG_DATA_HOME", dataHome.Path().c_str());
        auto& f = *w->form;
        QTest::keyClicks(f.Memo1, QStringLiteral("!"));
        QVERIFY(std::filesystem::remove(w->folder / "Text.txt"));
        QVERIFY(std::filesystem::create_directory(w->folder / "Text.txt"));
        w->messages.unsavedAnswers = {platform::UnsavedChoice::EndWithoutSaving};
        QVERIFY(f.close());
        w->Close();
        QCOMPARE(w->messages.unsavedQuestions.size(), 1);
        QCOMPARE(ListFolder(dataHome.Path()), std::string());
        QVERIFY(std::filesystem::is_directory(w->folder / "Text.txt"));
    }

    // An end no one is asked about (a signal, the session, a lost display) writes what it can,
    // says on standard error what it cannot, and keeps that in the data folder, or else in the
    // runtime folder, even with every descriptor taken; the next start tells where, once.
    void anEndNoOneIsAskedAboutKeepsWhatCannotBeSaved_data()
    {
        QTest::addColumn<bool>("dataFolderTakesIt");
        QTest::addColumn<bool>("everyDescriptorTaken"); // by connections from outside
        QTest::addColumn<bool>("autosaveBeingWritten"); // when the end comes
        QTest::newRow("in the data folder") << true << false << false;
        QTest::newRow("in the runtime folder") << false << false << false;
        QTest::newRow("every descriptor taken") << true << true << false;
        QTest::newRow("an autosave of it being written") << true << false << true;
    }

    void anEndNoOneIsAskedAboutKeepsWhatCannotBeSaved()
    {
        QFETCH(bool, dataFolderTakesIt);
        QFETCH(bool, everyDescriptorTaken);
        QFETCH(bool, autosaveBeingWritten);
        TempFolder places;
        const std::string dataHome = places / "data";
        const std::string runtime = places / "runtime";
        QVERIFY(std::filesystem::create_directory(runtime));
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        if (!dataFolderTakesIt) {
            WriteBytes(dataHome, "a file where the data folder would be");
        }
        ScopedEnvironment data("XDG_DATA_HOME", dataHome.c_str());
        ScopedEnvironment run("XDG_RUNTIME_DIR", runtime.c_str());

        QTest::keyClicks(w->form->Memo4, QStringLiteral("!"));
        QTest::keyClicks(w->form->Memo1, QStringLiteral("?"));
        QVERIFY(std::filesystem::remove(w->folder / "Result.txt"));
        QVERIFY(std::filesystem::create_directory(w->folder / "Result.txt"));
        const std::string log = w->folder / "stderr.txt";
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        {
            std::optional<TakenDescriptors> taken;
            if (everyDescriptorTaken) {
                taken.emplace(0);
            }
            if (autosaveBeingWritten) {
                const int started = w->form->Work().SavesStarted();
                w->form->Work().SaveAsked();
                QCOMPARE(w->form->Work().SavesStarted(), started + 1);
            }
            w->Close();
        }
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(file);
        QVERIFY(w->messages.unsavedQuestions.isEmpty());
        QCOMPARE(ReadTextFile(w->folder / "Text.txt"), Text(u"?Пост оппонента.\r\nВторая строка."));

        const std::string parent =
            dataFolderTakesIt ? dataHome + "/kolkomet/unsaved/" : runtime + "/kolkomet-unsaved/";
        const std::string stamp = ListFolder(parent);
        QCOMPARE(stamp.size(), std::string("2026-12-16T21-05-03").size());
        const std::string kept = parent + stamp + "/";
        QCOMPARE(ReadBytes(log),
                 "kolkomet: cannot save \"" + w->folder / "Result.txt" + "\": Is a directory\n" +
                     "kolkomet: the texts that could not be saved are kept in " + kept + "\n");
        QCOMPARE(ReadTextFile(kept + "Result.txt"), Text(u"![quote]старое[/quote]\r\n\r\nответ"));
        QCOMPARE(ListFolder(kept), std::string(".untold Result.txt"));

        FakeMessageBoxes next;
        auto form = std::make_unique<ui::TForm1>(w->folder.Path(), ui::Desktop{&next});
        for (int start = 0; start < 2; ++start) {
            form->TellOfKeptTexts();
        }
        // Each text by its page, where it is, and how to get it back; with a warning icon.
        QVERIFY(next.messages.isEmpty());
        QString told = QStringLiteral("При прошлом выходе не удалось сохранить эти тексты, и их "
                                      "копии остались в файлах:\n\n«Результат»: ") +
                       QString::fromStdString(kept + "Result.txt");
        if (!dataFolderTakesIt) {
            told += QStringLiteral("\n\nПапка %1 очищается при выходе из сеанса: верните тексты "
                                   "или перенесите файлы в другую папку до выхода.")
                        .arg(QString::fromStdString(kept));
        }
        told += QStringLiteral("\n\nЧтобы вернуть текст, откройте его страницу и выберите «Файл» "
                               "→ «Загрузить из файла...» и его файл. Имя оппонента загрузите так "
                               "же на любую страницу и перенесите в поле «Имя оппонента». Копии "
                               "остаются на месте, пока вы их не удалите.");
        QCOMPARE(next.warnings, QStringList{told});
        // The way back the box names works: the page's own load brings the text back whole.
        next.warnings.clear();
        FakeFileDialogs pick;
        pick.answers << QString::fromStdString(kept + "Result.txt");
        auto again = std::make_unique<ui::TForm1>(w->folder.Path(), ui::Desktop{&next, &pick});
        again->ShowPage(again->TsResult);
        again->PageControl1Change();
        ui::TAction* load = again->FindAction(QStringLiteral("Load1"));
        QVERIFY(load && again->RunAction(*load));
        QCOMPARE(ui::EditorText(again->Memo4), Text(u"![quote]старое[/quote]\r\n\r\nответ"));
    }

    void activeEditorFollowsTheUser()
    {
        auto& f = *w->form;
        // Focus in Edit2, click into Memo3.
        w->ClickTab(2);
        WindowFixture::Click(f.Edit2);
        WindowFixture::Click(f.Memo3);
        QCOMPARE(QApplication::focusWidget(), f.Memo3);
        QCOMPARE(f.ActiveEditor(), f.Memo3);

        // A click on a button or a check box changes nothing.
        WindowFixture::Click(f.Button2);
        WindowFixture::Click(f.CheckBox3);
        QCOMPARE(f.ActiveEditor(), f.Memo3);

        // A click on another tab: the new page's editor; the focus stays on the tab strip.
        w->ClickTab(1);
        QCOMPARE(QApplication::focusWidget(), w->TabStrip());
        QCOMPARE(f.ActiveEditor(), f.Memo2);

        // From the tab strip into the editor.
        WindowFixture::Click(f.Memo2);
        QCOMPARE(f.ActiveEditor(), f.Memo2);

        // "Аргументы" showing, focus in Edit2, a click on the tab of the page already showing.
        WindowFixture::Click(f.Edit2);
        w->ClickTab(1);
        QCOMPARE(f.ActiveEditor(), f.Memo1);

        // Ctrl+Tab in an editor: the next page's editor, wrapping round.
        WindowFixture::Click(f.Memo2);
        QTest::keyClick(f.Memo2, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(f.PageControl1->currentWidget(), f.TabSheet3);
        QCOMPARE(f.ActiveEditor(), f.Memo3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(f.PageControl1->currentWidget(), f.TabSheet1);
        QCOMPARE(f.ActiveEditor(), f.Memo1);

        // The Tab key onto the tab strip: Memo1, whatever page is showing.
        w->ClickTab(3);
        WindowFixture::Click(f.Edit2);
        QTest::keyClick(f.Edit2, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->TabStrip());
        QCOMPARE(f.PageControl1->currentWidget(), f.TsResult);
        QCOMPARE(f.ActiveEditor(), f.Memo1);

        // Arrow keys on the focused tab strip switch pages.
        QTest::keyClick(w->TabStrip(), Qt::Key_Left);
        QCOMPARE(f.ActiveEditor(), f.Memo3);
    }

    void theFocusGoesRoundInTheDesignedOrder()
    {
        auto& f = *w->form;
        const QList<QWidget*> expected{f.Memo1,     f.Button2,    f.Button1,   f.CheckBox1,
                                       f.CheckBox2, f.CheckBox3,  f.CheckBox4, f.Edit1,
                                       f.Edit2,     w->TabStrip()};
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), f.Edit2);
        QCOMPARE(f.Edit2->selectedText(), f.Edit2->text()); // entered by keyboard: all selected
    }

    void rightClickInTheResultOpensTheStandardMenu()
    {
        auto& f = *w->form;
        w->ClickTab(3);
        QTimer::singleShot(0, [] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                menu->setProperty("seen", true);
                menu->close();
            }
        });
        QWidget* viewport = f.Memo4->viewport();
        QTest::mousePress(viewport, Qt::RightButton, {}, viewport->rect().center());
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, viewport->rect().center(),
                                    viewport->mapToGlobal(viewport->rect().center()));
        QSignalSpy editingMenu(f.PopupMenu1, &QMenu::aboutToShow);
        QApplication::sendEvent(viewport, &menuEvent);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, viewport->rect().center());
        QCOMPARE(f.ActiveEditor(), f.Memo4);
        QCOMPARE(editingMenu.count(), 0);
    }

    void rightClickInAnEditorOpensTheEditingMenu()
    {
        auto& f = *w->form;
        w->ClickTab(1);
        QSignalSpy editingMenu(f.PopupMenu1, &QMenu::aboutToShow);
        QWidget* viewport = f.Memo2->viewport();
        QTest::mousePress(viewport, Qt::RightButton, {}, viewport->rect().center());
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, viewport->rect().center(),
                                    viewport->mapToGlobal(viewport->rect().center()));
        QApplication::sendEvent(viewport, &menuEvent);
        QCOMPARE(f.ActiveEditor(), f.Memo2);
        QCOMPARE(editingMenu.count(), 1);
        f.PopupMenu1->close();
    }

    void rightClickOnTheTabStripLeavesTheFocusWhereItWas()
    {
        auto& f = *w->form;
        w->ClickTab(1);
        WindowFixture::Click(f.Edit2);
        QCOMPARE(f.ActiveEditor(), f.Memo2);
        QSignalSpy editingMenu(f.PopupMenu1, &QMenu::aboutToShow);
        const QPoint tab = w->TabStrip()->tabRect(1).center();
        QTest::mousePress(w->TabStrip(), Qt::RightButton, {}, tab);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, tab, w->TabStrip()->mapToGlobal(tab));
        QApplication::sendEvent(w->TabStrip(), &menuEvent);
        QTest::mouseRelease(w->TabStrip(), Qt::RightButton, {}, tab);
        QCOMPARE(editingMenu.count(), 1);
        QCOMPARE(QApplication::focusWidget(), f.Edit2);
        QCOMPARE(f.ActiveEditor(), f.Memo2);

        // "Очистить" clears the page the user is looking at, not the hidden critique text.
        const QList<QAction*> items = f.PopupMenu1->actions();
        const auto clear = std::find_if(items.begin(), items.end(), [](QAction* item) {
            return item->text() == QStringLiteral("Очистить");
        });
        QVERIFY(clear != items.end());
        (*clear)->trigger();
        f.PopupMenu1->close();
        QVERIFY(ui::EditorIsEmpty(f.Memo2));
        QCOMPARE(ui::EditorText(f.Memo1), Text(u"Пост оппонента.\r\nВторая строка."));
    }

    void showPageMovesTheFocusOnlyFromInsideThePage()
    {
        auto& f = *w->form;
        WindowFixture::Click(f.Memo1);
        f.ShowPage(f.TsResult);
        QCOMPARE(QApplication::focusWidget(), f.Memo4);
        QCOMPARE(f.ActiveEditor(), f.Memo4);

        WindowFixture::Click(f.Button1);
        f.ShowPage(f.TabSheet2);
        QCOMPARE(QApplication::focusWidget(), f.Button1);
        QCOMPARE(f.ActiveEditor(), f.Memo4); // the page-change rule does not run
    }

    void theSelectionIsHiddenWhileUnfocused()
    {
        auto& f = *w->form;
        QCOMPARE(f.Memo2->palette().color(QPalette::Active, QPalette::Highlight),
                 QColor(255, 0, 0));
        WindowFixture::Click(f.Memo1);
        f.Memo1->selectAll();
        const auto highlight = [&f] {
            return f.Memo1->palette().color(QPalette::Active, QPalette::Highlight);
        };
        QVERIFY(highlight() != f.Memo1->palette().color(QPalette::Base));
        WindowFixture::Click(f.Edit1);
        QCOMPARE(highlight(), f.Memo1->palette().color(QPalette::Base));
        QVERIFY(f.Memo1->textCursor().hasSelection());
    }

    void liveInputsReadTheControlsWhenAsked()
    {
        auto& f = *w->form;
        const engine::LiveInputs& in = f.Inputs();
        QVERIFY(!in.ArgumentsTextEmpty());
        ui::SetEditorText(f.Memo2, u"");
        QVERIFY(in.ArgumentsTextEmpty());
        f.CheckBox2->setChecked(true);
        f.Edit1->setText(QStringLiteral(" ## "));
        QVERIFY(in.AnswerAll());
        QVERIFY(in.HighlightQuotes());
        QVERIFY(!in.BriefQuotes() && !in.BriefAnswers());
        QCOMPARE(in.NameMask(), Text(u" ## "));
        QCOMPARE(in.OpponentName(), Text(u"Вася"));
        QCOMPARE(in.CritiqueText(), Text(u"Пост оппонента.\r\nВторая строка."));
    }

    void editorsKeepTheLineRuleAndEveryCodeUnit()
    {
        ui::SetEditorText(w->form->Memo3, u"a\r\nb\rc\nd\n\re\u00A0f\U0001F600");
        QCOMPARE(ui::EditorText(w->form->Memo3),
                 Text(u"a\r\nb\r\nc\r\nd\r\n\r\ne\u00A0f\U0001F600"));
        w->form->Memo3->selectAll();
        QCOMPARE(ui::SelectedEditorText(w->form->Memo3), ui::EditorText(w->form->Memo3));

        // The editor keeps a copy of its own: the text it was given may change or go.
        auto given = std::make_unique<Text>(u"одна\r\nдругая");
        ui::SetEditorText(w->form->Memo3, *given);
        given->assign(given->size(), u'x');
        given.reset();
        QCOMPARE(ui::EditorText(w->form->Memo3), Text(u"одна\r\nдругая"));
    }

    // U+2029, U+FDD0 and U+FDD1 are the document's own marks: an unedited text keeps them, an
    // edited one has line breaks in their place.
    void anUneditedTextComesBackAsItWasLoaded()
    {
        const Text marks = u"a\u2029b\uFDD0c\uFDD1d\r\ne";
        w = std::make_unique<WindowFixture>();
        for (const char* name : {"Text.txt", "Arguments.txt", "Additions.txt", "Result.txt"}) {
            WriteTextFile(w->folder / name, marks);
        }
        QVERIFY(w->Open());
        QCOMPARE(ui::EditorText(w->form->Memo2), marks);
        WindowFixture::Click(w->form->Memo3);
        QTest::keyClick(w->form->Memo3, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(w->form->Memo3, QStringLiteral("!"));
        w->Close();
        for (const char* name : {"Text.txt", "Arguments.txt", "Result.txt"}) {
            QCOMPARE(ReadTextFile(w->folder / name), marks);
        }
        QCOMPARE(ReadTextFile(w->folder / "Additions.txt"), Text(u"a\r\nb\r\nc\r\nd\r\ne!"));
    }

    void enterBreaksTheLineWithShiftOrWithout()
    {
        ui::SetEditorText(w->form->Memo3, u"");
        WindowFixture::Click(w->form->Memo3);
        QTest::keyClicks(w->form->Memo3, QStringLiteral("a"));
        QTest::keyClick(w->form->Memo3, Qt::Key_Return);
        QTest::keyClicks(w->form->Memo3, QStringLiteral("b"));
        QTest::keyClick(w->form->Memo3, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(w->form->Memo3, QStringLiteral("c"));
        QCOMPARE(ui::EditorText(w->form->Memo3), Text(u"a\r\nb\r\nc"));
    }

    void theErrorBoxAddsAPeriodAfterALetter()
    {
        const struct
        {
            const char* error;
            const char* shown;
        } cases[] = {
            {"Stream write error", "Stream write error."},
            {"List index out of bounds (0)", "List index out of bounds (0)"},
            {"Ends with a period.", "Ends with a period."},
            {"Ends with a slash/", "Ends with a slash/."},
            {"Ends with a comma,", "Ends with a comma,"},
            {"Ends with a digit 7", "Ends with a digit 7."},
        };
        for (const auto& c : cases) {
            QCOMPARE(ui::ErrorBoxText(QString::fromUtf8(c.error)), QString::fromUtf8(c.shown));
        }
        w->form->RunCommand(
            [] { throw storage::FileError("Cannot open file \"/x\". No such file or directory"); });
        w->form->RunCommand([] { throw engine::CommandAborted{}; });
        w->form->RunCommand([] { throw std::bad_alloc{}; });
        bool after = false;
        w->form->RunCommand([&after] { after = true; });
        QCOMPARE(
            w->messages.errors,
            (QStringList{"Cannot open file \"/x\". No such file or directory.", "Out of memory."}));
        QVERIFY(after);
    }

    void onA96DpiScreenTheWindowIsSmallerInProportion()
    {
        if (QGuiApplication::primaryScreen()->devicePixelRatio() != 1.0) {
            QSKIP("the screen is scaled");
        }
        QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0);
        const double scale = w->form->Scale();
        QVERIFY(scale < 1.0);
        QCOMPARE(w->form->centralWidget()->width(), qRound(580 * scale) + 20);
        QCOMPARE(w->form->centralWidget()->height(), qRound(344 * scale) + 20);
        QCOMPARE(w->form->Button2->width(), qRound(130 * scale));
        QCOMPARE(w->form->Memo1->font().pixelSize(), qRound(17 * scale));
        QCOMPARE(w->form->font().pixelSize(), 10);
    }

    // At every resolution each word of a label is whole inside it, however the font rounds.
    void theLabelsHoldTheirWords()
    {
        SKIP_WITHOUT_THE_STYLE_ASKED_FOR();
        for (const QLabel* label : {w->form->Label1, w->form->Label2}) {
            const QFontMetricsF metrics(label->font());
            for (const QString& word : label->text().split(u' ')) {
                const QRectF ink = metrics.tightBoundingRect(word);
                QVERIFY2(ink.right() <= label->contentsRect().width(),
                         qPrintable(QStringLiteral("%1: «%2» reaches %3 of %4")
                                        .arg(label->objectName(), word)
                                        .arg(ink.right())
                                        .arg(label->contentsRect().width())));
            }
            QVERIFY(label->heightForWidth(label->width()) <= label->height());
        }
    }

    // The window offers its icon in every size, the small ones drawn for their size and the
    // large ones scaled by whole factors.
    void theWindowHasTheWholeIconSet()
    {
        const QIcon icon = w->form->windowIcon();
        QCOMPARE(icon.availableSizes(),
                 (QList<QSize>{
                     {16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
        const auto image = [&icon](int size) {
            return icon.pixmap(QSize(size, size), 1.0)
                .toImage()
                .convertToFormat(QImage::Format_ARGB32);
        };
        const auto drawn = [](const char* name) {
            return QImage(QStringLiteral(":/kolkomet/%1.xpm").arg(QLatin1String(name)))
                .convertToFormat(QImage::Format_ARGB32);
        };
        QCOMPARE(image(16), drawn("kolkomet-16"));
        QCOMPARE(image(24), drawn("kolkomet-24"));
        QCOMPARE(image(48), drawn("kolkomet-24").scaled(48, 48));
        QCOMPARE(image(256), drawn("kolkomet").scaled(256, 256));
    }

    // The menus that drop from the bar, the editing menu and the result editor's own menu are
    // in the bar's own font.
    void theMenusHaveTheMenuBarsFont()
    {
        auto& f = *w->form;
        f.PageControl1->setCurrentWidget(f.TsResult);
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                f.Memo4->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(f.Memo4->viewport(), &click);
        QMenu* resultMenu = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(window); menu && menu->isVisible()) {
                resultMenu = menu;
            }
        }
        QVERIFY2(resultMenu, "the result editor opened no menu");
        const QFontInfo bar(f.MainMenu1->font());
        for (const QMenu* menu : {f.N1, f.N2, f.PopupMenu1, static_cast<QMenu*>(resultMenu)}) {
            const QFontInfo font(menu->font());
            QCOMPARE(font.family(), bar.family());
            QCOMPARE(font.pixelSize(), bar.pixelSize());
        }
        resultMenu->close();
    }

    // In the screen's own pixels the client area is its design size at 120 dpi and in proportion
    // at other resolutions, and its margin is 10 pixels at every one.
    void theWindowHasItsDesignSizeOnTheScreen()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double ratio = screen->devicePixelRatio();
        const double dpi = screen->logicalDotsPerInch() * ratio;
        const QWidget* client = w->form->centralWidget();
        const QSizeF onScreen = QSizeF(client->size()) * ratio;
        const double margin = client->layout()->contentsMargins().left() * ratio;
        qInfo("%g dpi (device pixel ratio %g): client area %g x %g, margin %g", dpi, ratio,
              onScreen.width(), onScreen.height(), margin);
        QVERIFY(qAbs(margin - 10) <= ratio / 2);
        if (dpi == 120) {
            QVERIFY(qAbs(onScreen.width() - 600) <= 1);
            QVERIFY(qAbs(onScreen.height() - 364) <= 1);
        }
        // The font's height follows the resolution only in whole pixels.
        const double proportion = dpi / 120;
        QVERIFY(qAbs(onScreen.width() - 2 * margin - 580 * proportion) <= 580 * proportion * 0.08);
        QVERIFY(qAbs(onScreen.height() - 2 * margin - 344 * proportion) <= 344 * proportion * 0.08);
        const double spacer = w->form->findChild<QWidget*>(QStringLiteral("Panel5"))->width();
        QVERIFY(qAbs(spacer * ratio - 3 * w->form->Scale()) <= ratio / 2);
    }
};

QTEST_MAIN(MainWindowTests)
#include "MainWindowTests.moc"
