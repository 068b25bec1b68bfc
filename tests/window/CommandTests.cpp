// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"
#include "engine/Random.h"
#include "platform/Announce.h"
#include "platform/QtText.h"
#include "storage/TextFile.h"
#include "ui/EditorText.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

using engine::Text;

namespace {

// While set, no thread can be started: pthread_create says so as it does without the memory
// or the processes for one.
bool noThreads = false;

// While set, no memory can be had on any thread but the test's own.
std::atomic<bool> noMemoryElsewhere{false};
std::atomic<int> refusedElsewhere{0};
// Taken during static initialization, which runs on the thread that then enters main and runs
// every test function, so any other thread counts as elsewhere for the operator new below.
const std::thread::id testThread = std::this_thread::get_id();

} // namespace

// Replaces the program-wide plain allocation function, so allocations made by the program, by Qt
// and by the standard library all pass through here and obey noMemoryElsewhere.
void* operator new(std::size_t size)
{
    // The flag is checked before malloc, so once it is set a worker thread gets bad_alloc on every
    // request, whatever its size, while the test thread keeps its memory and can still report the
    // failure.
    if (noMemoryElsewhere && std::this_thread::get_id() != testThread) {
        ++refusedElsewhere;
        throw std::bad_alloc();
    }
    // A request for zero bytes asks malloc for one, so a successful call never returns null.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// Because it is defined in the executable, the dynamic linker binds calls to pthread_create here
// before the system library's, and threads that std::thread or Qt start on such a platform pass
// through it.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) noexcept
{
    if (noThreads) {
        // EAGAIN is the error pthread_create reports when resources for a new thread are lacking,
        // so the code under test sees an ordinary failure.
        return EAGAIN;
    }
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT finds the next definition after this one, the library's real function; the static
    // is looked up once, on the first call.
    static auto* const real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attributes, start, argument);
}

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Path(const std::string& path)
{
    return QString::fromStdString(path);
}

} // namespace

// Every test function starts from a fresh window that init builds over the same three files and
// cleanup tears down, so no state carries from one test to the next.
class CommandTests : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> w;
    ui::TForm1* f = nullptr;

    // Instead of calling the member directly, it hands the form's RunCommand a lambda that holds
    // copies of the form pointer and the member pointer, so the command runs the way the form runs
    // its own commands.
    void Run(void (ui::TForm1::*command)())
    {
        ui::TForm1* form = f;
        form->RunCommand([form, command] { (form->*command)(); });
    }

private Q_SLOTS:
    // The files are written before Open so the window starts with «А. Б.» as critique, «Ну-ну.» as
    // arguments and «Старый ответ.» as reply, texts that later checks compare against.
    void init()
    {
        w = std::make_unique<WindowFixture>();
        storage::WriteTextFile(w->folder / "Text.txt", u"А. Б.");
        storage::WriteTextFile(w->folder / "Arguments.txt", u"Ну-ну.");
        storage::WriteTextFile(w->folder / "Result.txt", u"Старый ответ.");
        QVERIFY(w->Open());
        f = w->form.get();
        // Clearing the clipboard keeps a copy made by an earlier test out of the copy and paste
        // checks.
        QGuiApplication::clipboard()->clear();
    }

    void cleanup() { w.reset(); }

    // With these boxes each sentence of the critique is followed by the argument, and the blocks
    // are joined by blank CR LF lines: «А.», «Ну-ну.», «Б.», «Ну-ну.».
    void generateFromTheButtonShowsTheReply()
    {
        f->CheckBox1->setChecked(false);
        f->CheckBox2->setChecked(true);
        f->CheckBox3->setChecked(true);
        f->CheckBox4->setChecked(true);
        WindowFixture::Click(f->Button2);
        QCOMPARE(ui::EditorText(f->Memo4), Text(u"А.\r\n\r\nНу-ну.\r\n\r\nБ.\r\n\r\nНу-ну."));
        QCOMPARE(f->PageControl1->currentWidget(), f->TsResult);
        QCOMPARE(f->ActiveEditor(), f->Memo1); // the focus was on the button
        QCOMPARE(QApplication::focusWidget(), f->Button2);
        QVERIFY(w->messages.messages.isEmpty());
    }

    void oneClickOnAButtonRunsItsCommandOnce()
    {
        // Each check below runs twice, once by mouse and once by Space, and how names the way in
        // any failure.
        for (const bool bySpace : {false, true}) {
            const auto press = [bySpace](QPushButton* button) {
                if (bySpace) {
                    button->setFocus(Qt::TabFocusReason);
                    QTest::keyClick(button, Qt::Key_Space);
                } else {
                    WindowFixture::Click(button);
                }
            };
            const QString how = bySpace ? QStringLiteral("Space") : QStringLiteral("mouse");
            w->messages.messages.clear();
            w->dialogs.asked.clear();

            ui::SetEditorText(f->Memo1, u"  ");
            press(f->Button2);
            // Exactly one message proves the press ran the command once.
            QVERIFY2(w->messages.messages == QStringList{"Нет текста для критики"},
                     qPrintable(how));

            // A composition spends exactly the draws of one run of the command.
            ui::SetEditorText(f->Memo1, u"А. Б. В. Г.");
            // The same seed, 7, is used for the click and for the direct run; a double run would
            // draw twice, ending in another state and likely another reply.
            engine::SetRandomState(7);
            press(f->Button2);
            const std::uint32_t afterClick = engine::RandomState();
            const Text reply = ui::EditorText(f->Memo4);
            engine::SetRandomState(7);
            Run(&ui::TForm1::Generate1Execute);
            QVERIFY2(engine::RandomState() == afterClick, qPrintable(how));
            QVERIFY2(ui::EditorText(f->Memo4) == reply, qPrintable(how));

            // The user cancels the save dialog: it does not come back.
            press(f->Button1);
            // The dialogs' answer list is empty at this point, so the save dialog is cancelled,
            // and it must have been asked once.
            QVERIFY2(w->dialogs.asked == QStringList{"save"}, qPrintable(how));
            // A real save writes once and asks nothing more.
            w->dialogs.answers << Path(w->folder / "saved.txt");
            press(f->Button1);
            QVERIFY2(w->dialogs.asked == (QStringList{"save", "save"}), qPrintable(how));
            // The only message is the one from the blank critique, so a successful save adds none.
            QVERIFY2(w->messages.messages.size() == 1, qPrintable(how));
        }
    }

    void generateFromInsideThePageMovesTheFocusToTheResult()
    {
        // The click puts the focus inside the critique page, so Generate then moves it on to the
        // reply editor.
        WindowFixture::Click(f->Memo1);
        QVERIFY(w->TriggerAction("Generate1"));
        QCOMPARE(QApplication::focusWidget(), f->Memo4);
        QCOMPARE(f->ActiveEditor(), f->Memo4);
        QVERIFY(ui::EditorText(f->Memo4).find(u"Ну-ну.") != Text::npos);
    }

    // After F9 a screen reader hears that a reply is on the page «Результат», also while the
    // focus stays on a check box and no focus event would tell it: the window's notification
    // shows anew with those words each time. (Qt 6.8 on announces through the platform, which
    // the offscreen one does not take.)
    void aScreenReaderHearsOfTheReply()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QSKIP("Qt announces through the platform's accessibility, which offscreen has none of");
#endif
        f->CheckBox2->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f->CheckBox2, Qt::Key_F9);
        QCOMPARE(f->PageControl1->currentWidget(), f->TsResult);
        QCOMPARE(QApplication::focusWidget(), f->CheckBox2);
        // The announcer widget is found by its object name among the form's children.
        auto* announcer = f->findChild<QWidget*>(platform::AnnouncerName);
        QVERIFY2(announcer, "the window tells a screen reader nothing");
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(announcer);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::Notification);
        QCOMPARE(face->text(QAccessible::Name),
                 QStringLiteral("Страница «Результат»: ответ готов"));
        QVERIFY(announcer->isVisible());
        QVERIFY(!face->state().invisible);

        // The next reply is told again: the notification shows once more.
        struct ShowCounter : QObject
        {
            int shown = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                // The comparison adds 1 for a Show event and 0 otherwise; returning false lets
                // every event reach the announcer.
                shown += event->type() == QEvent::Show;
                return false;
            }
        } counter;
        announcer->installEventFilter(&counter);
        QTest::keyClick(f->CheckBox2, Qt::Key_F9);
        QCOMPARE(counter.shown, 1);
        // Still exactly one announcer, so the second reply reuses the widget instead of adding
        // another.
        QCOMPARE(f->findChildren<QWidget*>(platform::AnnouncerName).size(), 1);
        announcer->removeEventFilter(&counter);
    }

    // Composed by the window or, as a big post is, on a thread of its own: the messages are
    // the same.
    void generateWithNothingToAnswerChangesNothing_data()
    {
        QTest::addColumn<QString>("critique");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("elsewhere");
        // Each case runs twice, once composed by the window and once on a thread.
        for (const bool elsewhere : {false, true}) {
            const char* where = elsewhere ? ", composed elsewhere" : "";
            // A critique of only spaces and a CR LF counts as no critique.
            QTest::addRow("no critique%s", where) << " \r\n "
                                                  << "Ну-ну."
                                                  << "Нет текста для критики" << elsewhere;
            QTest::addRow("no arguments%s", where)
                << "А. Б."
                << ""
                << "Не загружены хамские аргументы!" << elsewhere;
        }
    }

    void generateWithNothingToAnswerChangesNothing()
    {
        QFETCH(QString, critique);
        QFETCH(QString, arguments);
        QFETCH(QString, message);
        QFETCH(bool, elsewhere);
        // The check at 358 shows what the third slice size selects: with 0 the composition is
        // still under way when the action returns, and with SIZE_MAX it is already over.
        f->Work().SetSlices({std::size_t{1} << 18, std::size_t{1} << 17, elsewhere ? 0 : SIZE_MAX});
        f->CheckBox2->setChecked(true);
        ui::SetEditorText(f->Memo1, platform::ToText(critique));
        ui::SetEditorText(f->Memo2, platform::ToText(arguments));
        QVERIFY(w->TriggerAction("Generate1"));
        QCOMPARE(f->Work().Composing(), elsewhere);
        // QTRY_VERIFY keeps the event loop running until the condition holds or its timeout
        // passes, so the threaded composition can finish.
        QTRY_VERIFY(!f->Work().Composing());
        QCOMPARE(w->messages.messages, QStringList{message});
        QVERIFY(w->messages.errors.isEmpty());
        // The reply editor keeps init's old reply and the page does not change, so nothing but the
        // message shows the failed attempt.
        QCOMPARE(ui::EditorText(f->Memo4), Text(u"Старый ответ."));
        QCOMPARE(f->PageControl1->currentWidget(), f->TabSheet1);
    }

    // A slice of the reply that would end after a lone high surrogate standing before a CR LF
    // ends after both: the reply shown and saved is the one composed.
    void aReplyShownInSlicesKeepsALoneSurrogateBeforeALineBreak()
    {
        f->Work().SetSlices({std::size_t{1} << 18, std::size_t{1} << 17, std::size_t{1} << 16});
        // 131071 letters plus the lone high surrogate make 131072 units, which is 2^17, so a
        // boundary at 2^17 would fall right after the surrogate and before the CR LF that follows
        // it in the reply.
        const Text post = Text(131071, u'x') + u'\xD800';
        ui::SetEditorText(f->Memo1, post);
        ui::SetEditorText(f->Memo2, u"Ну.");
        f->CheckBox1->setChecked(false);
        f->CheckBox2->setChecked(true);
        f->CheckBox4->setChecked(true);
        QVERIFY(w->TriggerAction("Generate1"));
        QTRY_VERIFY(!f->Work().Composing() && !f->Work().ShowingReply());
        // 131072 units of post, 4 of CR LF CR LF and 3 of «Ну.» make 131079.
        QCOMPARE(ui::EditorText(f->Memo4).size(), std::size_t{131079});
        QCOMPARE(ui::EditorText(f->Memo4), post + u"\r\n\r\nНу.");
        // Closing saves the reply to Result.txt, and a matching length shows the saved text is the
        // full reply.
        w->Close();
        QCOMPARE(storage::ReadTextFile(w->folder / "Result.txt").size(), std::size_t{131079});
    }

    // An autosave that came while a post was being composed elsewhere is made once the
    // composition is over, though it ended in a message and not in a reply.
    void anAutosavePutOffByACompositionThatEndsInAMessageIsMade()
    {
        // Memo2 is emptied so the composition ends in the «no arguments» message instead of a
        // reply.
        f->Work().SetSlices({4, std::size_t{1} << 17, 0});
        ui::SetEditorText(f->Memo2, u"");
        f->Edit2->setText(QStringLiteral("Петя"));
        QVERIFY(w->TriggerAction("Generate1"));
        QVERIFY(f->Work().Composing());
        f->Work().SaveAsked(); // the autosave's pause is over
        // The autosave is put off while the composition runs.
        QVERIFY(!f->Work().SaveUnderWay());
        QTRY_VERIFY(!f->Work().Composing());
        QCOMPARE(w->messages.messages, QStringList{"Не загружены хамские аргументы!"});
        // This wait is for the put-off save, which starts only after the composition ends.
        QTRY_VERIFY(!f->Work().SaveUnderWay());
        // The empty arguments and the name from Edit2, saved with a CR LF, show that the save
        // wrote the current state.
        QCOMPARE(storage::ReadTextFile(w->folder / "Arguments.txt"), Text());
        QCOMPARE(storage::ReadTextFile(w->folder / "HisName.txt"), Text(u"Петя\r\n"));
    }

    // Where no thread can be had, a big post is answered by the window, and a composition
    // that ends in a message ends there too.
    void withoutAThreadABigPostIsAnsweredHere()
    {
        f->Work().SetSlices({4, std::size_t{1} << 17, 0});
        ui::SetEditorText(f->Memo2, u"");
        // While the flag is set, the composition cannot get a thread and has to be answered in the
        // window.
        noThreads = true;
        QVERIFY(w->TriggerAction("Generate1"));
        QTRY_VERIFY(!f->Work().Composing());
        // The flag is cleared right after the wait, because while it stays set Qt and later tests
        // cannot start threads either.
        noThreads = false;
        QCOMPARE(w->messages.messages, QStringList{"Не загружены хамские аргументы!"});
        QVERIFY(w->messages.errors.isEmpty());
        QCOMPARE(ui::EditorText(f->Memo4), Text(u"Старый ответ."));

        ui::SetEditorText(f->Memo2, u"Ну-ну.");
        noThreads = true;
        QVERIFY(w->TriggerAction("Generate1"));
        QTRY_VERIFY(!f->Work().Composing() && !f->Work().ShowingReply());
        noThreads = false;
        QVERIFY(ui::EditorText(f->Memo4).find(u"Ну-ну.") != Text::npos);
        // The single message is the one from the first run, so a missing thread adds no message of
        // its own.
        QCOMPARE(w->messages.messages.size(), 1);
    }

    // A composition elsewhere that finds no memory tells the window all the same, which needs
    // none; the window then tells of the memory it lacked.
    void aCompositionWithoutMemoryStillTellsTheWindow()
    {
        f->Work().SetSlices({4, std::size_t{1} << 17, 0});
        // The counter is reset so the check at 437 counts only this composition's refusals.
        refusedElsewhere = 0;
        noMemoryElsewhere = true;
        QVERIFY(w->TriggerAction("Generate1"));
        QVERIFY(f->Work().Composing());
        QTRY_VERIFY(!f->Work().Composing());
        noMemoryElsewhere = false;
        // At least one refusal proves the worker really tried to allocate and was refused, rather
        // than finishing without memory.
        QVERIFY(refusedElsewhere >= 1);
        QCOMPARE(w->messages.errors, QStringList{"Out of memory."});
        QCOMPARE(ui::EditorText(f->Memo4), Text(u"Старый ответ."));
    }

    void anArgumentGoesToTheActiveEditorAndTheNameToTheResult()
    {
        // The four asterisks in the argument are kept as written, while those in the reply editor
        // are replaced by the name from Edit2.
        ui::SetEditorText(f->Memo2, u"Слышь, ****, иди.");
        ui::SetEditorText(f->Memo4, u"Ответ, ****.");
        f->Edit2->setText(QStringLiteral("Вася"));
        WindowFixture::Click(f->Memo1);
        f->Memo1->moveCursor(QTextCursor::End);
        Run(&ui::TForm1::N12Click);
        // The argument goes in at the cursor, at the end, with a space on each side.
        QCOMPARE(ui::EditorText(f->Memo1), Text(u"А. Б. Слышь, ****, иди. "));
        // characterCount counts the document's closing paragraph separator, so one less is the
        // position after the last letter.
        QCOMPARE(f->Memo1->textCursor().position(), f->Memo1->document()->characterCount() - 1);
        QCOMPARE(ui::EditorText(f->Memo4), Text(u"Ответ, Вася."));
        QCOMPARE(f->PageControl1->currentWidget(), f->TsResult);
        QCOMPARE(f->ActiveEditor(), f->Memo4);
        QVERIFY(!f->Memo1->document()->isUndoAvailable());
    }

    void anAdditionIsNeverEmpty()
    {
        ui::SetEditorText(f->Memo3, u"Бугага.");
        Run(&ui::TForm1::N13Click);
        // With the cursor at the start, the addition goes in before the text, with a space on each
        // side.
        QCOMPARE(ui::EditorText(f->Memo1), Text(u" Бугага. А. Б."));
    }

    void insertCommandsWithNothingToInsert_data()
    {
        QTest::addColumn<bool>("argument");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Row arguments choose Memo2 and N12Click; the others choose Memo3 and N13Click.
        QTest::newRow("blank arguments") << true << " \r\n\t"
                                         << "Нет аргументов";
        QTest::newRow("empty additions") << false << ""
                                         << "Нет добавлений";
        // Punctuation alone holds no sentence, so it counts as no additions.
        QTest::newRow("additions without a sentence") << false << " ...!"
                                                      << "Нет добавлений";
    }

    void insertCommandsWithNothingToInsert()
    {
        QFETCH(bool, argument);
        QFETCH(QString, text);
        QFETCH(QString, message);
        ui::SetEditorText(argument ? f->Memo2 : f->Memo3, platform::ToText(text));
        Run(argument ? &ui::TForm1::N12Click : &ui::TForm1::N13Click);
        QCOMPARE(w->messages.messages, QStringList{message});
        QCOMPARE(ui::EditorText(f->Memo1), Text(u"А. Б."));
        QCOMPARE(f->PageControl1->currentWidget(), f->TabSheet1);
    }

    // Unlike blank arguments, which give a message, arguments of punctuation alone go on to the
    // error box and leave the critique unchanged.
    void argumentsWithoutASentenceReachTheErrorBox()
    {
        ui::SetEditorText(f->Memo2, u"...");
        Run(&ui::TForm1::N12Click);
        QCOMPARE(w->messages.errors, QStringList{"List index out of bounds (0)"});
        QCOMPARE(ui::EditorText(f->Memo1), Text(u"А. Б."));
    }

    void quotingTheSelection_data()
    {
        QTest::addColumn<bool>("highlight");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named") << true << "Петя" << 3 << 5 << "А. [quote=Петя]Б.[/quote]";
        QTest::newRow("no name") << true << "" << 0 << 2 << "[quote]А.[/quote] Б.";
        QTest::newRow("no highlight") << false << "Петя" << 0 << 2 << "А. Б.";
        QTest::newRow("empty selection") << true << "" << 2 << 2 << "А.[quote][/quote] Б.";
    }

    void quotingTheSelection()
    {
        QFETCH(bool, highlight);
        QFETCH(QString, name);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, expected);
        f->CheckBox1->setChecked(highlight);
        f->Edit2->setText(name);
        WindowFixture::Select(f->Memo1, from, to);
        QVERIFY(w->TriggerAction("Quotation1"));
        QCOMPARE(ui::EditorText(f->Memo1), platform::ToText(expected));
        // The result is the 5 units of «А. Б.» minus the selection plus the insertion, so the
        // insertion is expected length − 5 + selection; for «named» that is 25 − 5 + 2 = 22, and
        // the cursor ends at 3 + 22 = 25.
        const int insertedLength = static_cast<int>(expected.size()) - 5 + (to - from);
        QCOMPARE(f->Memo1->textCursor().position(), from + insertedLength);
        QVERIFY(!f->Memo1->textCursor().hasSelection());
    }

    void clearAndSelectAllActOnTheActiveEditor()
    {
        // With the focus on the line edit of tab 1, the active editor is still that page's Memo2,
        // so Select all and Clear act on Memo2 and leave Edit1 and Memo1 as they were.
        w->ClickTab(1);
        WindowFixture::Click(f->Edit1);
        QCOMPARE(f->ActiveEditor(), f->Memo2);
        QVERIFY(w->TriggerAction("SelectAll1"));
        QCOMPARE(ui::SelectedEditorText(f->Memo2), Text(u"Ну-ну."));
        QCOMPARE(f->Edit1->text(), QStringLiteral("****"));
        QVERIFY(w->TriggerAction("Clear1"));
        QCOMPARE(ui::EditorText(f->Memo2), Text());
        QCOMPARE(ui::EditorText(f->Memo1), Text(u"А. Б."));
    }

    void savedTextLoadsBackIntoAnotherEditor()
    {
        // The text holds a surrogate pair, CR LF breaks and a blank line, all of which must
        // survive the round trip.
        const Text text = u"Строка,\r\nещё одна \U0001F600\r\n\r\nконец";
        ui::SetEditorText(f->Memo4, text);
        w->ClickTab(3);
        // Dialog answers are used in order: the first by Save, the second by Load.
        w->dialogs.answers = {Path(w->folder / "reply.txt"), Path(w->folder / "reply.txt")};
        QVERIFY(w->TriggerAction("Save1"));
        QCOMPARE(storage::ReadTextFile(w->folder / "reply.txt"), text);
        w->ClickTab(2);
        QVERIFY(w->TriggerAction("Load1"));
        QCOMPARE(ui::EditorText(f->Memo3), text);
        QCOMPARE(w->dialogs.asked, (QStringList{"save", "open"}));
        QVERIFY(w->messages.errors.isEmpty());
    }

    void fileErrorsReachTheErrorBoxAndChangeNothing()
    {
        QDir().mkdir(Path(w->folder / "taken.txt"));
        // The two empty answers cancel the second Save and Load, which must add no errors: only
        // the two failures are listed.
        w->dialogs.answers = {Path(w->folder / "taken.txt"), Path(w->folder / "missing.txt"),
                              QString(), QString()};
        QVERIFY(w->TriggerAction("Save1"));
        QVERIFY(w->TriggerAction("Load1"));
        QVERIFY(w->TriggerAction("Save1"));
        QVERIFY(w->TriggerAction("Load1"));
        QCOMPARE(w->messages.errors,
                 (QStringList{"Cannot create file \"" + Path(w->folder / "taken.txt") +
                                  "\". Is a directory.",
                              "Cannot open file \"" + Path(w->folder / "missing.txt") +
                                  "\". No such file or directory."}));
        QCOMPARE(ui::EditorText(f->Memo1), Text(u"А. Б."));
    }

    // A pipe that nobody writes loads as an empty text at once; an endless device is too large.
    void loadingAPipeOrADeviceNeverHangs()
    {
        const std::string pipe = w->folder / "pipe.txt";
        // The FIFO has no writer, so loading it must not wait for one.
        QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
        w->dialogs.answers = {Path(pipe), QStringLiteral("/dev/zero")};
        QVERIFY(w->TriggerAction("Load1"));
        QVERIFY(ui::EditorIsEmpty(f->Memo1));
        // The text is restored so the check below shows that the failed load of /dev/zero leaves
        // the editor as it was.
        ui::SetEditorText(f->Memo1, u"А. Б.");
        QVERIFY(w->TriggerAction("Load1"));
        QCOMPARE(w->messages.errors,
                 QStringList{"Cannot open file \"/dev/zero\". File too large."});
        QCOMPARE(ui::EditorText(f->Memo1), Text(u"А. Б."));
    }

    void copyWritesUnderTheRussianLayoutAndRestoresUsEnglish()
    {
        WindowFixture::Select(f->Memo1, 0, 2);
        QVERIFY(w->TriggerAction("Copy1"));
        // With US English active, Copy switches to Russian, writes, then switches back.
        QCOMPARE(w->events, (QStringList{"ru", "write under ru", "us"}));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("А."));

        w->events.clear();
        w->layouts.active = QStringLiteral("ru");
        QVERIFY(w->TriggerAction("Copy1"));
        // When Russian is already active, only the write happens and nothing is switched back.
        QCOMPARE(w->events, QStringList{"write under ru"});
    }

    void cutRemovesTheSelectionBeforeTheLayoutComesBack()
    {
        ui::SetEditorText(f->Memo1, u"Раз\r\nдва три");
        WindowFixture::Select(f->Memo1, 2, 7); // the line break is one position in the editor
        QVERIFY(w->TriggerAction("Cut1"));
        // Positions 2 to 7 cover «з», the break and «два»; on the clipboard the break is a CR LF
        // again.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("з\r\nдва"));
        QCOMPARE(ui::EditorText(f->Memo1), Text(u"Ра три"));
        QCOMPARE(w->events, (QStringList{"ru", "write under ru", "us"}));
        QVERIFY(!f->Memo1->document()->isUndoAvailable());
    }

    void copyWithTheFocusOnAButtonCopiesTheActiveEditor()
    {
        w->ClickTab(1);
        WindowFixture::Click(f->Memo2);
        WindowFixture::Select(f->Memo2, 0, 3);
        WindowFixture::Click(f->CheckBox2);
        // Unchecking undoes the toggle made by the click, leaving the focus on the check box.
        f->CheckBox2->setChecked(false);
        QCOMPARE(QApplication::focusWidget(), f->CheckBox2);
        QVERIFY(w->TriggerAction("Copy1"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Ну-"));
    }

    void pasteReplacesTheSelection()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("Вставка\r\nв две строки"));
        WindowFixture::Select(f->Memo1, 0, 2);
        QVERIFY(w->TriggerAction("Paste1"));
        QCOMPARE(ui::EditorText(f->Memo1), Text(u"Вставка\r\nв две строки Б."));

        QGuiApplication::clipboard()->clear();
        // Positions 0 to 8 cover «Вставка» and its line break, and an empty clipboard only removes
        // them.
        WindowFixture::Select(f->Memo1, 0, 8);
        QVERIFY(w->TriggerAction("Paste1"));
        QCOMPARE(ui::EditorText(f->Memo1), Text(u"в две строки Б."));
        QVERIFY(w->events.isEmpty()); // reading never touches the layouts
    }
};

// QTEST_MAIN is used here rather than the GUI-less main because the tests drive widgets, which
// need a QApplication.
QTEST_MAIN(CommandTests)
#include "CommandTests.moc"
