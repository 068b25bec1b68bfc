// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's work as a protocol: random scripts of what a user and the world do (keys, F9,
// page switches, the wheel, clicks, autosaves, a failing disk, the user's end or a signal's),
// each played twice: once as a program with one thread would, every job over before the next
// event, and once with the jobs' steps, works and overs coming in random orders at random
// moments between the events. Both must leave the same files, the same texts and reply in the
// editors, and the same page and active editor at every input.

#include "ManualRunner.h"
#include "WindowFixture.h"
#include "engine/Random.h"
#include "platform/QtText.h"
#include "storage/TextFile.h"
#include "ui/EditorText.h"
#include "ui/Startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QWheelEvent>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using engine::Text;

namespace {

enum class Event {
    Type,
    BreakLine,
    Click,
    Generate,
    NextPage,
    Wheel,
    Autosave,
    DiskFails,
    DiskHeals,
};

const char* const EventNames[] = {"type",  "enter",    "click",      "F9",        "Ctrl+Tab",
                                  "wheel", "autosave", "disk fails", "disk heals"};

enum class Ending {
    Asked,  // Esc, the close box
    Signal, // a signal, a lost display, the session's end
};

struct Script
{
    std::uint32_t seed = 0;
    std::size_t copyUnits = 3; // the slices of the run in any order
    std::size_t showUnits = 5;
    std::vector<Event> events;
    Ending ending = Ending::Asked;

    QByteArray Describe() const
    {
        QByteArray text = "seed " + QByteArray::number(seed) + ", slices " +
                          QByteArray::number(static_cast<qulonglong>(copyUnits)) + "/" +
                          QByteArray::number(static_cast<qulonglong>(showUnits)) + ":";
        for (const Event event : events) {
            text += QByteArray(" ") + EventNames[static_cast<int>(event)];
        }
        return text + (ending == Ending::Asked ? " | the user's end" : " | a signal");
    }
};

// What a user could see at an input: the page, the active editor and the four texts.
struct Seen
{
    int page = 0;
    QString active;
    std::array<Text, 4> texts;
    bool operator==(const Seen&) const = default;
};

struct Outcome
{
    // The texts the one-thread order's editors held between events: all a save may write.
    std::array<std::set<Text>, 4> held;
    QByteArray written; // a text written that the editors never held between events
    std::vector<Seen> seen;
    std::array<std::string, 5> autosaved; // by one more autosave once every job is over
    std::array<std::string, 5> files;     // after the end
    QStringList messages;
    QStringList errors;
};

bool IsInput(Event event)
{
    return event != Event::Autosave && event != Event::DiskFails && event != Event::DiskHeals;
}

int RunsWanted()
{
    const char* runs = std::getenv("KOLKOMET_ORDER_RUNS");
    return runs ? std::max(1, std::atoi(runs)) : 40;
}

} // namespace

class WorkOrderTests : public QObject
{
    Q_OBJECT

    // Plays script; with random, the jobs' parts come at random moments, without, each job is
    // over before the next event.
    // With held, the texts a one-thread order's editors held between events, checks that each
    // working file holds one of them.
    static Outcome Play(const Script& script, std::mt19937* random,
                        const std::array<std::set<Text>, 4>* held = nullptr)
    {
        Outcome outcome;
        WindowFixture w;
        ManualRunner runner;
        runner.immediate = random == nullptr;
        runner.randomly = random;
        w.runner = &runner;
        storage::WriteTextFile(w.folder / "Text.txt",
                               u"Первое. Второе! Третье? Четвёртое... Пятое.\r\nШестое.");
        storage::WriteTextFile(w.folder / "Arguments.txt", u"Ну-ну.\r\nЗачот.\r\nУчи албанский.");
        storage::WriteTextFile(w.folder / "Additions.txt", u"Ха. Бугага.");
        storage::WriteTextFile(w.folder / "HisName.txt", u"Вася");
        // The autosave's own clock never strikes: its ticks are the script's.
        if (!w.Open({1'000'000'000, 1'000'000'000})) {
            return outcome;
        }
        ui::TForm1& f = *w.form;
        f.CheckBox2->setChecked(true);
        f.Work().SetSlices(random ? ui::WorkSlices{script.copyUnits, script.showUnits, 0}
                                  : ui::WorkSlices{SIZE_MAX, SIZE_MAX, 0});
        engine::SetRandomState(script.seed);
        const std::string failing = w.folder / "Additions.txt";
        // The disk fails for one file: a folder stands in its place; healed, it has its
        // bytes back.
        std::optional<std::string> beforeFailing;
        const auto heal = [&] {
            if (std::filesystem::is_directory(failing)) {
                std::filesystem::remove(failing);
                if (beforeFailing) {
                    WriteBytes(failing, *beforeFailing);
                }
            }
        };
        ui::TMemo* const memos[] = {f.Memo1, f.Memo2, f.Memo3, f.Memo4};
        const auto hold = [&] {
            for (std::size_t index = 0; index < 4; ++index) {
                outcome.held[index].insert(ui::EditorText(memos[index]));
            }
        };
        const auto checkWritten = [&] {
            for (std::size_t index = 0; held && index < 4 && outcome.written.isEmpty(); ++index) {
                const std::string path = w.folder / storage::WorkingFileNames[index];
                if (std::filesystem::is_regular_file(path) &&
                    !(*held)[index].count(storage::ReadTextFile(path))) {
                    outcome.written = storage::WorkingFileNames[index];
                }
            }
        };
        hold();
        const auto pump = [&] {
            if (!random) {
                runner.Drain();
                hold();
                return;
            }
            for (int n = std::uniform_int_distribution<int>(0, 4)(*random); n > 0; --n) {
                runner.DoOne(*random);
                checkWritten();
            }
        };
        for (const Event event : script.events) {
            // Keys go through the window, as the desktop's do: each part of a key to the
            // control that has the focus when it comes.
            QWindow* window = f.windowHandle();
            switch (event) {
            case Event::Type:
                QTest::keyClick(window, Qt::Key_X);
                QTest::keyClick(window, Qt::Key_Y);
                break;
            case Event::BreakLine:
                QTest::keyClick(window, Qt::Key_Return);
                break;
            case Event::Click: {
                // Into the middle of the pages, where the editor of the page showing is when
                // the click comes.
                QWidget* page = f.PageControl1->currentWidget();
                QTest::mouseClick(window, Qt::LeftButton, {},
                                  page->mapTo(&f, page->rect().center()));
                break;
            }
            case Event::Generate:
                QTest::keyClick(window, Qt::Key_F9);
                break;
            case Event::NextPage:
                QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
                break;
            case Event::Wheel: {
                QTabBar* tabs = w.TabStrip();
                const QPointF at = tabs->rect().center();
                QWheelEvent wheel(at, tabs->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(tabs, &wheel);
                break;
            }
            case Event::Autosave:
                f.Work().SaveAsked();
                break;
            case Event::DiskFails:
                if (!std::filesystem::is_directory(failing)) {
                    beforeFailing.reset();
                    if (std::filesystem::exists(failing)) {
                        beforeFailing = ReadBytes(failing);
                    }
                    std::filesystem::remove(failing);
                    std::filesystem::create_directory(failing);
                }
                break;
            case Event::DiskHeals:
                heal();
                break;
            }
            if (IsInput(event) && event != Event::Generate) {
                Seen seen;
                seen.page = f.PageControl1->currentIndex();
                seen.active = f.ActiveEditor()->objectName();
                for (std::size_t index = 0; index < 4; ++index) {
                    seen.texts[index] = ui::EditorText(memos[index]);
                }
                outcome.seen.push_back(seen);
            }
            pump();
        }
        heal();
        const auto readFiles = [&w] {
            std::array<std::string, 5> files;
            for (std::size_t index = 0; index < 5; ++index) {
                const std::string path = w.folder / storage::WorkingFileNames[index];
                files[index] = std::filesystem::exists(path) ? ReadBytes(path) : "(none)";
            }
            return files;
        };
        // Every change is saved or still known to be changed: once the jobs are over, one
        // more autosave leaves the files as the one-thread order's.
        runner.Drain();
        f.Work().SaveAsked();
        f.Work().FinishSaves();
        outcome.autosaved = readFiles();
        if (script.ending == Ending::Asked) {
            f.close();
        } else {
            f.FormDestroy();
        }
        runner.Drain();
        outcome.messages = w.messages.messages;
        outcome.errors = w.messages.errors;
        w.Close();
        outcome.files = readFiles();
        return outcome;
    }

private Q_SLOTS:
    void initTestCase() { ui::RegisterProgramFont(); }

    void everyOrderEndsAsTheOneThreadOrderDoes()
    {
        std::mt19937 scripts(20261218);
        const int runs = RunsWanted();
        for (int run = 0; run < runs; ++run) {
            Script script;
            script.seed = static_cast<std::uint32_t>(scripts());
            script.copyUnits = std::uniform_int_distribution<std::size_t>(1, 40)(scripts);
            script.showUnits = std::uniform_int_distribution<std::size_t>(1, 40)(scripts);
            const int length = std::uniform_int_distribution<int>(5, 30)(scripts);
            for (int index = 0; index < length; ++index) {
                // F9 and the autosave more often than the rest.
                const int pick = std::uniform_int_distribution<int>(0, 11)(scripts);
                script.events.push_back(pick >= 9 ? (pick == 11 ? Event::Autosave : Event::Generate)
                                                  : static_cast<Event>(pick));
            }
            script.ending = scripts() % 2 ? Ending::Asked : Ending::Signal;
            const Outcome oneThread = Play(script, nullptr);
            std::mt19937 moments(static_cast<std::uint32_t>(scripts()));
            const Outcome anyOrder = Play(script, &moments, &oneThread.held);
            const QByteArray what = script.Describe();
            QVERIFY2(anyOrder.written.isEmpty(),
                     what + " | " + anyOrder.written + " holds a text never held between events");
            QVERIFY2(oneThread.seen.size() == anyOrder.seen.size(), what);
            for (std::size_t index = 0; index < oneThread.seen.size(); ++index) {
                for (std::size_t memo = 0; memo < 4; ++memo) {
                    if (oneThread.seen[index].texts[memo] != anyOrder.seen[index].texts[memo]) {
                        const auto shown = [](const Text& text) {
                            return platform::ToQString(text)
                                .replace(u'\r', QStringLiteral("\\r"))
                                .replace(u'\n', QStringLiteral("\\n"));
                        };
                        qWarning("Memo%d: «%s» for «%s»", static_cast<int>(memo + 1),
                                 qPrintable(shown(anyOrder.seen[index].texts[memo])),
                                 qPrintable(shown(oneThread.seen[index].texts[memo])));
                    }
                }
                QVERIFY2(oneThread.seen[index] == anyOrder.seen[index],
                         what + " | at input " +
                             QByteArray::number(static_cast<qulonglong>(index)) + ", page " +
                             QByteArray::number(anyOrder.seen[index].page) + " for " +
                             QByteArray::number(oneThread.seen[index].page) + ", active " +
                             anyOrder.seen[index].active.toUtf8() + " for " +
                             oneThread.seen[index].active.toUtf8());
            }
            for (std::size_t index = 0; index < 5; ++index) {
                QVERIFY2(oneThread.autosaved[index] == anyOrder.autosaved[index],
                         what + " | autosaved " + storage::WorkingFileNames[index]);
                QVERIFY2(oneThread.files[index] == anyOrder.files[index],
                         what + " | " + storage::WorkingFileNames[index]);
            }
            QVERIFY2(oneThread.messages == anyOrder.messages, what);
            QVERIFY2(oneThread.errors == anyOrder.errors, what);
        }
    }
};

QTEST_MAIN(WorkOrderTests)
#include "WorkOrderTests.moc"
