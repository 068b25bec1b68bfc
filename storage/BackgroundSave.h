// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/WorkingFiles.h"

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace storage {

// What a save made elsewhere is to write.
struct SaveJob
{
    std::string folder;
    bool privateFolder = false; // made, each new part with mode 0700, where it is missing
    WorkingSet texts;
    WorkingFileSet which;
    // Texts as an editor holds them, with U+2029 between lines: they get CR LF first.
    WorkingFileSet editorForm;
    SpareDescriptors* spares = nullptr; // released for the length of the writing
};

// A save of working files made on a thread of its own, so that the window goes on while the
// texts are converted, written and flushed. One runs at a time.
class BackgroundSave
{
public:
    BackgroundSave() = default;
    // Waits for a save still running.
    ~BackgroundSave();
    BackgroundSave(const BackgroundSave&) = delete;
    BackgroundSave& operator=(const BackgroundSave&) = delete;

    // Starts writing job after the save before it, if any, is over; finished is called on the
    // save's thread once it is over. Where no thread can be had, the job is written here.
    void Start(SaveJob job, std::function<void()> finished = {});
    // A save was started and its report not yet taken.
    bool Running() const { return m_pending; }
    // Waits for the save started last and gives what it wrote; nothing when none is running.
    struct Finished
    {
        WorkingFileSet which;
        SaveReport report;
    };
    std::optional<Finished> Finish();

    // The saves started so far.
    int Started() const { return m_started; }

private:
    std::thread m_thread;
    bool m_pending = false;
    Finished m_finished;
    int m_started = 0;
};

// Starts work on a thread of its own that takes no signal: they are the main thread's to take.
// Throws as std::thread does where no thread can be had.
std::thread ThreadWithoutSignals(std::function<void()> work);

// Writes job where it runs: what a BackgroundSave does on its thread. Never throws: a text that
// cannot be made ready or written is a failure in the report.
SaveReport RunSaveJob(SaveJob& job);

} // namespace storage
