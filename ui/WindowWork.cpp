// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one owner of the window's work that takes longer than an event.
//
// Jobs, each at most once at a time:
//   loading    the start's big texts go into their editors a slice per step;
//   save       copying   the changed texts are copied from the editors a slice per step;
//              writing   the plan has taken them; the runner converts and writes them
//                        elsewhere; its over takes the report;
//   reply      copying   the post, arguments and additions are copied a slice per step;
//              composing the runner composes the reply elsewhere from the copies;
//              showing   the reply goes into the result editor a slice per step;
//   end        every job above is over; the end's save is written through the save's own
//              path, and after it nothing is.
// Every step and every over runs on the window's thread, between its events; the work done
// elsewhere touches nothing but its own copies.
//
// Rules:
//   - the texts are acted on in the order the user gave the commands, as a program with one
//     thread would: anything the user does while texts are loading or a reply is being
//     composed or shown first waits for it and has it whole (BeforeInput); meanwhile the
//     steps and overs go on between the window's other events (it paints and answers the
//     desktop), and the input that comes waits in its order (the end's key alone does not
//     wait: its window goes at once, and the end finishes the work before it saves); a save asked
//     for while they are under way, or while a save is, or while the end asks the user, is made
//     once they are over, from the texts as they are then;
//   - a save holds every change made before it was taken (SavePlan::Take); a text changed
//     after a save copied it is changed in the plan and written by a later save, and a
//     copy it changed before the part copied starts again;
//   - a save never copies a reply half shown: it waits for it, or, asked to finish, shows the
//     rest first;
//   - at most one save writes the working files at a time, the end's included;
//   - the end writes after every job is over (a reply still being composed or shown goes
//     into its file, not its editor), and once it is over, nothing writes.
// So the files and the window come out as the one-thread order leaves them, whatever the
// moments at which the events came and the jobs ended.

#include "ui/WindowWork.h"

#include "storage/TextFile.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextDocument>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace ui {

namespace {

// Each work on a thread of its own; a byte on a pipe wakes the window's thread when one is
// over, which needs no memory on the thread that writes it.
class ThreadRunner : public WorkRunner
{
public:
    explicit ThreadRunner(QObject* context) : m_context(context)
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe");
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_wake[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { TakeOver(); });
    }

    ~ThreadRunner() override
    {
        for (const std::shared_ptr<Job>& job : m_jobs) {
            if (job->thread.joinable()) {
                job->thread.join();
            }
        }
        m_notifier.reset();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    ThreadRunner(const ThreadRunner&) = delete;
    ThreadRunner& operator=(const ThreadRunner&) = delete;

    int Start(std::function<void()> work, std::function<void()> over) override
    {
        auto job = std::make_shared<Job>();
        job->id = ++m_lastId;
        job->over = std::move(over);
        m_jobs.push_back(job);
        const int wake = m_wake[1];
        try {
            job->thread = storage::ThreadWithoutSignals([job, work, wake] {
                work();
                {
                    const std::lock_guard<std::mutex> lock(job->mutex);
                    job->done = true;
                }
                const char byte = 1;
                [[maybe_unused]] const auto ignored = ::write(wake, &byte, 1);
            });
        } catch (const std::system_error&) {
            RunHere(*job, work); // no thread to be had
        } catch (const std::bad_alloc&) {
            RunHere(*job, work); // nor the memory for one
        }
        return job->id;
    }

    void Wait(int id) override
    {
        const auto found = std::find_if(m_jobs.begin(), m_jobs.end(),
                                        [id](const auto& job) { return job->id == id; });
        if (found == m_jobs.end()) {
            return;
        }
        const std::shared_ptr<Job> job = *found;
        m_jobs.erase(found);
        if (job->thread.joinable()) {
            job->thread.join();
        }
        job->over();
    }

    void Later(std::function<void()> step) override
    {
        QMetaObject::invokeMethod(m_context, std::move(step), Qt::QueuedConnection);
    }

    void WaitFor(const std::function<bool()>& over) override
    {
        if (over()) {
            return;
        }
        // Input waits in the window system's queue, in its order, until the next turn of the
        // event loop that takes it; the cursor says why nothing answers it meanwhile.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        while (!over()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::WaitForMoreEvents);
        }
        QGuiApplication::restoreOverrideCursor();
        // The input kept meanwhile is taken at the loop's next turn, which nothing else may
        // come to start.
        if (QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher()) {
            dispatcher->wakeUp();
        }
    }

private:
    struct Job
    {
        int id = 0;
        std::thread thread;
        std::function<void()> over;
        std::mutex mutex;
        bool done = false; // under mutex
    };

    void RunHere(Job& job, const std::function<void()>& work)
    {
        work();
        {
            const std::lock_guard<std::mutex> lock(job.mutex);
            job.done = true;
        }
        Later([this] { TakeOver(); });
    }

    bool Done(Job& job)
    {
        const std::lock_guard<std::mutex> lock(job.mutex);
        return job.done;
    }

    // Runs the over of each work that is over, one at a time: an over may start or wait for
    // others.
    void TakeOver()
    {
        char bytes[64];
        while (::read(m_wake[0], bytes, sizeof bytes) > 0) {
        }
        for (;;) {
            const auto found = std::find_if(m_jobs.begin(), m_jobs.end(),
                                            [this](const auto& job) { return Done(*job); });
            if (found == m_jobs.end()) {
                return;
            }
            const std::shared_ptr<Job> job = *found;
            m_jobs.erase(found);
            if (job->thread.joinable()) {
                job->thread.join();
            }
            job->over();
        }
    }

    QObject* m_context;
    int m_wake[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::list<std::shared_ptr<Job>> m_jobs;
    int m_lastId = 0;
};

} // namespace

std::unique_ptr<WorkRunner> MakeThreadRunner(QObject* context)
{
    return std::make_unique<ThreadRunner>(context);
}

// A save from its copy to its report.
struct WindowWork::Save
{
    storage::WorkingFileSet which;
    storage::WorkingFileSet formOnly;
    std::unique_ptr<TextsCopy> copy;    // while copying
    std::optional<engine::Text> result; // the result's text, where the end took it unshown
    struct Writing
    {
        storage::SaveJob job;
        storage::SaveReport report;
    };
    std::shared_ptr<Writing> writing; // once the plan has taken the texts
    int id = 0;
};

// A reply from its copies to its text.
struct WindowWork::Composition
{
    std::unique_ptr<TextsCopy> texts; // while copying
    engine::PlainInputs inputs;
    bool silent = false; // for the end: no message, no error, the reply not shown
    struct Composing
    {
        engine::PlainInputs inputs;
        storage::WorkingSet texts;
        storage::WorkingFileSet raw;
        engine::Text buffer;
        std::optional<engine::Text> reply;
        std::vector<engine::Text> messages;
        std::exception_ptr error;
    };
    std::shared_ptr<Composing> composing;
    int id = 0; // of the runner's work, when composed elsewhere
};

WindowWork::WindowWork(Window window, storage::WorkingFolders folders, Composer composer,
                       AutosaveIntervals autosave, WorkRunner* runner, QObject* context)
    : m_window(std::move(window)), m_folders(std::move(folders)), m_composer(std::move(composer)),
      m_ownRunner(runner ? nullptr : MakeThreadRunner(context)),
      m_runner(runner ? runner : m_ownRunner.get()),
      m_autosave([this] { m_window.showingErrors([this] { SaveAsked(); }); }, autosave)
{}

WindowWork::~WindowWork()
{
    // The threads end before the copies and the spares they use.
    m_ownRunner.reset();
}

struct WindowWork::Reading
{
    std::shared_ptr<storage::WorkingSet> set = std::make_shared<storage::WorkingSet>();
    std::function<void(const engine::Text&)> nameLoaded;
    int id = 0;
};

void WindowWork::Load(std::function<void(const engine::Text&)> nameLoaded)
{
    m_reading = std::make_unique<Reading>();
    m_reading->nameLoaded = std::move(nameLoaded);
    m_reading->id = m_runner->Start(
        [set = m_reading->set, folders = m_folders] {
            try {
                *set = storage::LoadWorkingFiles(folders);
            } catch (...) {
                // Without the memory to read them, the files are never written over.
                *set = storage::WorkingSet();
                for (const storage::WorkingFile file : storage::EveryWorkingFile) {
                    set->unreadable |= file;
                }
            }
        },
        [this] { m_window.showingErrors([this] { Loaded(); }); });
}

namespace {

// The editors are being filled with loaded text while it lives: their changes are no user's.
class Filling
{
public:
    explicit Filling(bool& flag) : m_flag(flag) { flag = true; }
    ~Filling() { m_flag = false; }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

private:
    bool& m_flag;
};

} // namespace

void WindowWork::Loaded()
{
    const std::unique_ptr<Reading> reading = std::move(m_reading);
    storage::WorkingSet& set = *reading->set;
    m_plan = storage::SavePlan(set);
    {
        const Filling filling(m_filling);
        for (std::size_t index = 0; index < m_window.editors.size(); ++index) {
            engine::Text& text = storage::TextOf(set, storage::EveryWorkingFile[index]);
            QPlainTextEdit* editor = m_window.editors[index];
            if (text.size() <= m_slices.showUnits) {
                SetEditorText(editor, text);
            } else {
                editor->clear();
                m_loading.push_back(std::make_unique<SlicedText>(editor, std::move(text)));
            }
        }
        reading->nameLoaded(set.opponentName);
    }
    LoadingGoesOn();
}

void WindowWork::Changed(storage::WorkingFile file)
{
    if (!m_filling && m_plan.Changed(file)) {
        m_autosave.Changed();
    }
}

void WindowWork::StepLater()
{
    if (std::exchange(m_stepPending, true)) {
        return;
    }
    m_runner->Later([this] {
        m_stepPending = false;
        m_window.showingErrors([this] { Step(); });
    });
}

void WindowWork::Step()
{
    if (!m_loading.empty()) {
        LoadSome(ShowUnits());
    } else if (m_showing) {
        ShowSomeOfTheReply(ShowUnits());
    }
    if (m_compose && m_compose->texts) {
        CopyForComposing();
    }
    if (m_save && m_save->copy) {
        CopyForSave();
    }
}

void WindowWork::LoadSome(std::size_t units)
{
    {
        const Filling filling(m_filling);
        if (m_loading.front()->ShowSome(units)) {
            m_loading.erase(m_loading.begin());
        }
    }
    LoadingGoesOn();
}

void WindowWork::LoadingGoesOn()
{
    if (!m_loading.empty()) {
        StepLater();
        return;
    }
    SavePutOff();
}

void WindowWork::FinishLoading()
{
    if (m_reading) {
        m_runner->Wait(m_reading->id);
    }
    while (!m_loading.empty()) {
        LoadSome(SIZE_MAX);
    }
}

void WindowWork::SaveAsked()
{
    if (m_plan.Ended()) {
        return;
    }
    if (m_save || HoldsInput() || m_endAsks) {
        m_saveAgain = true;
        return;
    }
    const storage::WorkingFileSet which = m_plan.ForAutosave();
    if (!which) {
        return;
    }
    m_autosave.Stop();
    m_save = std::make_unique<Save>();
    m_save->which = which;
    m_save->copy = std::make_unique<TextsCopy>(
        which, std::array<const QPlainTextEdit*, 4>{m_window.editors[0], m_window.editors[1],
                                                    m_window.editors[2], m_window.editors[3]});
    CopyForSave();
}

void WindowWork::CopyForSave()
{
    try {
        // A reply going in is copied once it is whole, never the part shown so far.
        if (m_showing || !m_save->copy->CopySome(CopyUnits())) {
            StepLater();
            return;
        }
    } catch (const std::bad_alloc&) {
        DropSaveWithoutMemory();
        return;
    }
    StartWriting();
}

void WindowWork::DropSaveWithoutMemory()
{
    // Without the memory for the copy the texts stay changed: the caption names them, and the
    // save is tried again a ceiling later.
    const std::unique_ptr<Save> dropped = std::move(m_save);
    storage::SaveReport report;
    report.failed = dropped->which;
    Saved(dropped->which, report, {});
}

void WindowWork::StartWriting()
{
    Save& save = *m_save;
    auto writing = std::make_shared<Save::Writing>();
    storage::SaveJob& job = writing->job;
    job.folder = m_folders.save;
    job.privateFolder = m_folders.perUser;
    job.which = save.which;
    storage::WorkingSet texts = save.copy->Take(m_window.opponentName(), job.editorForm);
    if (save.result) {
        storage::TextOf(texts, storage::WorkingFile::Result) = std::move(*save.result);
        job.editorForm = job.editorForm.Without(storage::WorkingFile::Result);
    }
    job.texts = m_plan.Take(std::move(texts), save.which);
    job.spares = &m_spares;
    save.copy.reset();
    save.writing = writing;
    ++m_savesStarted;
    save.id = m_runner->Start([writing] { writing->report = storage::RunSaveJob(writing->job); },
                              [this] {
                                  m_window.showingErrors([this] {
                                      const std::unique_ptr<Save> done = std::move(m_save);
                                      Saved(done->which, done->writing->report, done->formOnly);
                                  });
                              });
}

void WindowWork::Saved(storage::WorkingFileSet which, storage::SaveReport& report,
                       storage::WorkingFileSet formOnly)
{
    m_plan.Saved(which, report, formOnly);
    // A text that could not be written is tried again a ceiling later, changes or none.
    if (report.failed && !m_plan.Ended()) {
        m_autosave.TryAgainLater();
    }
    m_lastFailures = std::move(report.failures);
    m_window.unsavedChanged();
    SavePutOff();
}

void WindowWork::SavePutOff()
{
    if (!m_save && !HoldsInput() && !m_endAsks && !m_ending && std::exchange(m_saveAgain, false)) {
        SaveAsked();
    }
}

void WindowWork::ResumeSaves()
{
    SavePutOff();
}

void WindowWork::FinishSaves()
{
    while (m_save) {
        if (m_save->copy) {
            if (m_showing) {
                ShowSomeOfTheReply(SIZE_MAX); // a reply going in is copied whole
            }
            try {
                m_save->copy->CopySome(SIZE_MAX);
            } catch (const std::bad_alloc&) {
                DropSaveWithoutMemory();
                continue;
            }
            StartWriting();
        }
        m_runner->Wait(m_save->id);
    }
}

void WindowWork::Generate(engine::PlainInputs options)
{
    FinishReply();
    QPlainTextEdit* post = m_window.editors[0];
    const bool here =
        EditorIsEmpty(post) ||
        static_cast<std::size_t>(post->document()->characterCount()) <= m_slices.composeHereUnits;
    m_compose = std::make_unique<Composition>();
    m_compose->inputs = std::move(options);
    // The texts are copied between events; nothing can change them meanwhile without first
    // taking the rest of the copy at once.
    m_compose->texts = std::make_unique<TextsCopy>(
        storage::WorkingFile::Critique | storage::WorkingFile::Arguments |
            storage::WorkingFile::Additions,
        std::array<const QPlainTextEdit*, 4>{m_window.editors[0], m_window.editors[1],
                                             m_window.editors[2], m_window.editors[3]});
    if (here) {
        try {
            m_compose->texts->CopySome(SIZE_MAX);
        } catch (...) {
            m_compose.reset(); // the command ends as it began: nothing changed
            SavePutOff();
            throw;
        }
        StartComposing(/*here=*/true);
        return;
    }
    CopyForComposing();
}

void WindowWork::CopyForComposing()
{
    try {
        if (!m_compose->texts->CopySome(CopyUnits())) {
            StepLater();
            return;
        }
    } catch (...) {
        // Without the memory for its texts the command ends as it began: nothing changed.
        m_compose.reset();
        SavePutOff();
        throw;
    }
    StartComposing(/*here=*/false);
}

void WindowWork::StartComposing(bool here)
{
    Composition& composition = *m_compose;
    auto composing = std::make_shared<Composition::Composing>();
    composing->texts = composition.texts->Take(engine::Text(), composing->raw);
    composition.texts.reset();
    composing->inputs = std::move(composition.inputs);
    composing->buffer = std::move(m_replyBuffer);
    composition.composing = composing;
    const auto work = [composer = m_composer, composing] {
        try {
            Composition::Composing& c = *composing;
            const auto take = [&c](storage::WorkingFile file) {
                engine::Text& text = storage::TextOf(c.texts, file);
                return c.raw.Has(file) ? engine::NormaliseLineBreaks(text, u'\u2029')
                                       : std::move(text);
            };
            c.inputs.critique = take(storage::WorkingFile::Critique);
            c.inputs.arguments = take(storage::WorkingFile::Arguments);
            c.inputs.additions = take(storage::WorkingFile::Additions);
            c.reply = composer(c.inputs, std::move(c.buffer), c.messages);
        } catch (...) {
            composing->error = std::current_exception();
        }
    };
    if (here) {
        work();
        Composed();
        return;
    }
    composition.id =
        m_runner->Start(work, [this] { m_window.showingErrors([this] { Composed(); }); });
}

void WindowWork::Composed()
{
    const std::unique_ptr<Composition> done = std::move(m_compose);
    Composition::Composing& composing = *done->composing;
    if (done->silent) {
        if (!composing.error && composing.reply) {
            m_endResult = std::move(composing.reply);
        }
        return;
    }
    for (const engine::Text& message : composing.messages) {
        m_window.tell(message);
    }
    if (composing.error) {
        SavePutOff(); // a command that ends in a message or an error still lets it save
        std::rethrow_exception(composing.error);
    }
    if (composing.reply) {
        ShowReply(std::move(*composing.reply));
    }
    SavePutOff();
}

void WindowWork::ShowReply(engine::Text reply)
{
    QPlainTextEdit* result = m_window.editors[3];
    // The last reply goes and a big reply comes in between the window's events; until it is
    // whole, anything the user does waits for it.
    m_showing = std::make_unique<SlicedText>(result, std::move(reply));
    m_window.replyShown();
    ShowSomeOfTheReply(ShowUnits());
}

void WindowWork::ShowSomeOfTheReply(std::size_t units)
{
    try {
        if (!m_showing->ShowSome(units)) {
            StepLater();
            return;
        }
    } catch (...) {
        m_showing.reset(); // the reply stops where the memory ran out, and the error is told
        SavePutOff();
        throw;
    }
    m_replyBuffer = m_showing->TakeText(); // the next reply is written in its memory
    m_showing.reset();
    SavePutOff();
}

void WindowWork::FinishReply(bool tell)
{
    FinishLoading();
    if (m_compose) {
        m_compose->silent = !tell;
        if (m_compose->texts) {
            m_compose->texts->CopySome(SIZE_MAX);
            StartComposing(/*here=*/true);
        } else {
            m_runner->Wait(m_compose->id);
        }
    }
    if (m_showing) {
        if (tell) {
            ShowSomeOfTheReply(SIZE_MAX);
        } else {
            m_endResult = m_showing->TakeText(); // into its file, not its editor
            m_showing.reset();
        }
    }
}

void WindowWork::BeforeInput()
{
    if (!HoldsInput()) {
        return;
    }
    ++m_inputWaits;
    m_runner->WaitFor([this] { return !HoldsInput() || m_plan.Ended(); });
    if (--m_inputWaits == 0) {
        m_hurry = false;
        // After the input that waited too: it is taken before the steps put off for it.
        for (std::function<void()>& step : std::exchange(m_afterInput, {})) {
            m_runner->Later(std::move(step));
        }
    }
}

void WindowWork::AfterInputWaits(std::function<void()> step)
{
    // A message the work shows while input waits holds the wait until the user closes it:
    // then the step does not wait for either.
    if (m_inputWaits == 0 || QApplication::activeModalWidget() != nullptr) {
        step();
        return;
    }
    m_afterInput.push_back(std::move(step));
    // An end is coming: the work goes on in whole steps, with no one to see the window.
    m_hurry = true;
}

std::vector<storage::SaveFailure> WindowWork::SaveForTheEnd()
{
    if (m_plan.Ended()) {
        return {};
    }
    FinishReply(/*tell=*/false);
    FinishSaves();
    // From here the end is the only writer: a save asked for meanwhile waits for it.
    m_ending = true;
    struct Over
    {
        bool& ending;
        ~Over() { ending = false; }
    } over{m_ending};
    if (m_endResult) {
        m_plan.Changed(storage::WorkingFile::Result);
    }
    const storage::SavePlan::EndSave end = m_plan.ForTheEnd(m_folders.save);
    if (!end.All()) {
        return {};
    }
    m_autosave.Stop();
    m_save = std::make_unique<Save>();
    m_save->which = end.All();
    m_save->formOnly = end.formOnly;
    storage::WorkingFileSet copied = end.All();
    if (m_endResult && end.All().Has(storage::WorkingFile::Result)) {
        copied = copied.Without(storage::WorkingFile::Result);
        m_save->result = *m_endResult;
    }
    try {
        m_save->copy = std::make_unique<TextsCopy>(
            copied, std::array<const QPlainTextEdit*, 4>{m_window.editors[0], m_window.editors[1],
                                                         m_window.editors[2], m_window.editors[3]});
        m_save->copy->CopySome(SIZE_MAX);
    } catch (...) {
        m_save.reset();
        throw;
    }
    StartWriting();
    m_runner->Wait(m_save->id);
    return std::move(m_lastFailures);
}

void WindowWork::SetEndAsks(bool asks)
{
    m_endAsks = asks;
}

void WindowWork::End()
{
    m_plan.End();
    m_autosave.Stop();
}

storage::WorkingSet WindowWork::Texts(storage::WorkingFileSet which) const
{
    storage::WorkingSet set;
    for (std::size_t index = 0; index < m_window.editors.size(); ++index) {
        const storage::WorkingFile file = storage::EveryWorkingFile[index];
        if (!which.Has(file)) {
            continue;
        }
        storage::TextOf(set, file) = file == storage::WorkingFile::Result && m_endResult
                                         ? *m_endResult
                                         : EditorText(m_window.editors[index]);
    }
    set.opponentName = m_window.opponentName();
    return set;
}

} // namespace ui
