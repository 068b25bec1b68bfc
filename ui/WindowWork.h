// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/ReplyEngine.h"
#include "storage/BackgroundSave.h"
#include "storage/SavePlan.h"
#include "storage/WorkingFiles.h"
#include "ui/Autosave.h"
#include "ui/EditorText.h"

#include <QObject>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPlainTextEdit;

namespace ui {

// Where the window's long work runs. Start runs work away from the window's thread; once it is
// over, over runs on the window's thread between its events. Wait waits for a work started
// and runs its over at once, which then never runs again. Later runs a step on the window's
// thread after the events waiting now. WaitFor goes on running the steps, the overs and the
// window's other events, but none of the user's input, until over holds: the window paints and
// answers the desktop meanwhile, and the user's input comes after, in its order.
class WorkRunner
{
public:
    virtual ~WorkRunner() = default;
    virtual int Start(std::function<void()> work, std::function<void()> over) = 0;
    virtual void Wait(int job) = 0;
    virtual void Later(std::function<void()> step) = 0;
    virtual void WaitFor(const std::function<bool()>& over) = 0;
};

// The real one: each work on a thread of its own that takes no signal (they are the window's
// thread's to take), over and the steps through the window's event loop. Where no thread can
// be had, the work runs here and over comes between events all the same.
std::unique_ptr<WorkRunner> MakeThreadRunner(QObject* context);

// The work of the window that takes longer than one of its events: the start's loading of
// big texts, the autosave's copy and write, the composition of a reply and its showing, and
// the end's save. See WindowWork.cpp for its states and rules.
class WindowWork
{
public:
    // What the work needs of the window.
    struct Window
    {
        std::array<QPlainTextEdit*, 4> editors{}; // critique, arguments, additions, result
        std::function<engine::Text()> opponentName;
        std::function<void()> replyShown;              // a reply went in: its page is to show
        std::function<void()> unsavedChanged;          // the files whose last save failed changed
        std::function<void(const engine::Text&)> tell; // a composition's message, once over
        // Runs work as the event loop runs a command: an error is shown, and the window goes on.
        std::function<void(const std::function<void()>&)> showingErrors;
    };
    // Composes a reply from inputs, starting from buffer's memory; messages gets what the
    // composition would tell. Runs on whatever thread the runner gives it, and touches nothing
    // of the window.
    using Composer = std::function<std::optional<engine::Text>(
        engine::PlainInputs& inputs, engine::Text buffer, std::vector<engine::Text>& messages)>;

    WindowWork(Window window, storage::WorkingFolders folders, Composer composer,
               AutosaveIntervals autosave = {}, WorkRunner* runner = nullptr,
               QObject* context = nullptr);
    ~WindowWork();
    WindowWork(const WindowWork&) = delete;
    WindowWork& operator=(const WindowWork&) = delete;

    // Reads the working files elsewhere; then small texts go into their editors at once, big
    // ones a slice at a time between events, and the opponent's name to nameLoaded.
    void Load(std::function<void(const engine::Text&)> nameLoaded);
    // A text changed in its editor or field.
    void Changed(storage::WorkingFile file);
    // The autosave asks: a save of what changed and of what failed, copied between events and
    // written elsewhere; while other work holds it, it is made once that is over.
    void SaveAsked();
    // F9: a reply from the texts as they are now and options; a big post is composed
    // elsewhere, and the reply goes into the result editor a slice at a time.
    void Generate(engine::PlainInputs options);
    // Before what the user does: the texts loaded whole, a reply being composed or shown
    // whole in its editor, while the window goes on painting and answering; the user's input
    // that comes meanwhile waits, in its order. Each step's errors are shown as it ends.
    void BeforeInput();
    // Runs step now, or, while input waits for the work, once the input that waited is
    // taken: for what comes from elsewhere (a signal's end) and is to act after it. The work
    // then goes on a whole text at a time: the window is on its way out.
    void AfterInputWaits(std::function<void()> step);
    // The same, giving a composition's error to the caller instead.
    void FinishReply(bool tell = true);
    // Takes the rest of a save's copy at once, waits for its writing and takes its report;
    // then the same for a save asked for meanwhile.
    void FinishSaves();

    // The end: every job over (a reply still being composed or shown goes into its file, not
    // its editor), then the texts that changed, failed or are missing written through the
    // autosave's own path; gives what could not be written.
    std::vector<storage::SaveFailure> SaveForTheEnd();
    // While the end asks the user about texts it could not save, no autosave writes.
    void SetEndAsks(bool asks);
    // Makes the save asked for while the end asked, when the user went back to the window.
    void ResumeSaves();
    // Nothing is written any more.
    void End();
    bool Ended() const { return m_plan.Ended(); }
    // The texts of which, as the editors hold them, with a reply the end took unshown.
    storage::WorkingSet Texts(storage::WorkingFileSet which) const;
    const storage::SavePlan& Plan() const { return m_plan; }
    storage::SpareDescriptors& Spares() { return m_spares; }

    // States, for the window's rules and for tests.
    bool Loading() const { return m_reading != nullptr || !m_loading.empty(); }
    bool Composing() const { return m_compose != nullptr; }
    bool ShowingReply() const { return m_showing != nullptr; }
    bool SaveUnderWay() const { return m_save != nullptr; }
    // Anything the user does is to wait for the work before it.
    bool HoldsInput() const { return Loading() || Composing() || ShowingReply(); }
    bool Busy() const { return HoldsInput() || SaveUnderWay(); }
    // Inserting a loaded text: its changes are no user's.
    bool FillingEditors() const { return m_filling; }
    int SavesStarted() const { return m_savesStarted; }
    void SetSlices(WorkSlices slices) { m_slices = slices; }
    const WorkSlices& Slices() const { return m_slices; }
    const AutosaveIntervals& AutosaveWaits() const { return m_autosave.Intervals(); }

private:
    struct Save;
    struct Composition;
    // The one step between events: moves on whichever copy, showing or loading is under way.
    void Step();
    void StepLater();
    void CopyForSave();
    // The save being copied is given up for want of memory, its texts still changed.
    void DropSaveWithoutMemory();
    void StartWriting();
    // The one bookkeeping after any save, the end's too.
    void Saved(storage::WorkingFileSet which, storage::SaveReport& report,
               storage::WorkingFileSet formOnly);
    void SavePutOff();
    void CopyForComposing();
    void StartComposing(bool here);
    // A reply's composition is over: its messages told, its error thrown, the reply shown.
    void Composed();
    void ShowReply(engine::Text reply);
    void ShowSomeOfTheReply(std::size_t units);
    // The working files are read: their texts start going in.
    void Loaded();
    void LoadSome(std::size_t units);
    // After a step of loading: the next one later, or the save that waited for it.
    void LoadingGoesOn();
    void FinishLoading();

    Window m_window;
    storage::WorkingFolders m_folders;
    Composer m_composer;
    std::unique_ptr<WorkRunner> m_ownRunner;
    WorkRunner* m_runner;
    storage::SavePlan m_plan{storage::WorkingSet{}};
    Autosave m_autosave;
    storage::SpareDescriptors m_spares; // free for each save, whatever else is open
    WorkSlices m_slices;
    bool m_stepPending = false;
    bool m_saveAgain = false; // a save was asked for while work held it
    bool m_endAsks = false;
    bool m_ending = false; // the end's save is being written
    bool m_filling = false;
    int m_savesStarted = 0;
    int m_inputWaits = 0; // BeforeInput's waits under way, one in another
    bool m_hurry = false; // an end waits for them: whole slices
    std::size_t ShowUnits() const { return m_hurry ? SIZE_MAX : m_slices.showUnits; }
    std::size_t CopyUnits() const { return m_hurry ? SIZE_MAX : m_slices.copyUnits; }
    std::vector<std::function<void()>> m_afterInput;
    std::unique_ptr<Save> m_save;
    std::unique_ptr<Composition> m_compose;
    std::unique_ptr<SlicedText> m_showing;
    struct Reading;
    std::unique_ptr<Reading> m_reading; // the working files, being read elsewhere
    std::vector<std::unique_ptr<SlicedText>> m_loading;
    engine::Text m_replyBuffer;                       // the last reply's memory, for the next
    std::optional<engine::Text> m_endResult;          // a reply the end took into its file unshown
    std::vector<storage::SaveFailure> m_lastFailures; // of the last save taken
};

} // namespace ui
