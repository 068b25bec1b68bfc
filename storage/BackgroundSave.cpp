// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A save of the working files on a thread of its own. The window's saves are run by its work's
// owner (ui/WindowWork), which writes each through RunSaveJob in the same way.
//
// The states of one save:
//   copying  the window copies the changed texts between its events; the plan still counts
//            them as changed, and the files are as they were;
//   writing  the plan has taken them (SavePlan::Take); the save's thread owns the copies and
//            converts, writes, flushes and renames them, one file after the other, each by the
//            file layer's own protocol (old bytes or new bytes whole, or a journal entry);
//   over     the thread has ended; its report waits for the window;
//   taken    the window has the report (Finish): a file that could not be written is changed
//            again in the plan, and the caption names it.
// Invariants:
//   - every change the user made is in the plan's changed set, or in the copies of a save
//     that is writing or over, and a failure of that save puts its file back in the changed
//     set before the plan is asked anything else;
//   - at most one save writes at a time: a save asked for while one runs starts after it, and
//     the end of the program, the only other writer, first waits for it (Finish);
//   - the spare descriptors are released only by the one save writing.
// So a crash or kill at any instant leaves each file with its old or its new text whole, and
// loses at most the changes not yet taken, as a save on the window's thread did; an end by a
// signal, the display or the session waits for the running save and then writes what is left.

#include "storage/BackgroundSave.h"

#include "engine/Text.h"

#include <csignal>
#include <memory>
#include <new>
#include <pthread.h>
#include <system_error>
#include <utility>

namespace storage {

std::thread ThreadWithoutSignals(std::function<void()> work)
{
    return std::thread([work = std::move(work)] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        work();
    });
}

SaveReport RunSaveJob(SaveJob& job)
{
    SaveReport report;
    WorkingFileSet ready = job.which;
    for (const WorkingFile file : EveryWorkingFile) {
        if (!job.which.Has(file) || !job.editorForm.Has(file)) {
            continue;
        }
        engine::Text& text = TextOf(job.texts, file);
        try {
            text = engine::NormaliseLineBreaks(text, u'\u2029');
        } catch (const std::exception& error) {
            // Not enough memory for the converted copy: this file waits for a later save.
            ready = ready.Without(file);
            report.failed |= file;
            report.failures.push_back(
                {file, job.folder + WorkingFileNames[IndexOf(file)], error.what()});
        }
    }
    std::optional<SpareDescriptors::Released> spares;
    if (job.spares) {
        spares.emplace(*job.spares);
    }
    if (job.privateFolder) {
        MakePrivateFolder(job.folder);
    }
    SaveReport written = SaveWorkingFiles(job.folder, job.texts, ready);
    report.written |= written.written;
    report.failed |= written.failed;
    for (SaveFailure& failure : written.failures) {
        report.failures.push_back(std::move(failure));
    }
    return report;
}

BackgroundSave::~BackgroundSave()
{
    Finish();
}

void BackgroundSave::Start(SaveJob job, std::function<void()> finished)
{
    Finish();
    ++m_started;
    m_pending = true;
    m_finished = {job.which, {}};
    auto shared = std::make_shared<SaveJob>(std::move(job));
    const auto run = [this, shared, finished = std::move(finished)] {
        m_finished.report = RunSaveJob(*shared);
        if (finished) {
            finished();
        }
    };
    try {
        m_thread = ThreadWithoutSignals(run);
    } catch (const std::system_error&) {
        run(); // no thread to be had: the texts are saved all the same, here
    } catch (const std::bad_alloc&) {
        run(); // nor the memory for one
    }
}

std::optional<BackgroundSave::Finished> BackgroundSave::Finish()
{
    if (!m_pending) {
        return std::nullopt;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_pending = false;
    return std::move(m_finished);
}

} // namespace storage
