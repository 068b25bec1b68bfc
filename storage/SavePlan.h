// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/WorkingFiles.h"

#include <string>

namespace storage {

// Which working files the window's saves write, from the start to the end of the program:
// - a text that changed is written by the next save; one whose save failed is tried again;
// - a file that could not be read is never overwritten by the empty text it left;
// - the end writes, once, what changed or failed, every file missing from the folder (but
//   while a new user's sample texts are owed, which a later start is to copy), and an
//   unchanged file still holding the bytes it was read from, in another form than a save's;
//   that last one only changes its form, so where it cannot be written it stays as it is,
//   and no one is told;
// - after the end, nothing is written.
class SavePlan
{
public:
    // What the start read: the files that could not be read, and those in another form.
    explicit SavePlan(const WorkingSet& loaded)
        : m_unreadable(loaded.unreadable), m_otherForms(loaded.otherForms),
          m_samplesOwed(loaded.samplesOwed)
    {}

    // A text changed; says whether a save is to be asked for (none after the end).
    bool Changed(WorkingFile file);

    // The files an autosave writes.
    WorkingFileSet ForAutosave() const;
    // The files the end writes in folder, where they are saved; empty once the end is over.
    struct EndSave
    {
        WorkingFileSet needed;
        WorkingFileSet formOnly; // unchanged files to be put in the program's form
        WorkingFileSet All() const { return needed | formOnly; }
    };
    EndSave ForTheEnd(const std::string& folder) const;
    // The end is over: later saves write nothing.
    void End() { m_ended = true; }
    bool Ended() const { return m_ended; }

    // The texts a save of which is to write, with the files it must leave alone. They hold
    // every change so far: a change from here on is the next save's.
    WorkingSet Take(WorkingSet texts, WorkingFileSet which);
    // What a save of which did: a file that could not be written is changed again. A file of
    // formOnly that could not be written is no failure: it leaves the report and stays as it
    // was.
    void Saved(WorkingFileSet which, SaveReport& report, WorkingFileSet formOnly = {});

    // The files whose last save failed.
    WorkingFileSet Unsaved() const { return m_unsaved; }

private:
    WorkingFileSet m_changed;    // changed since their last save, or their save failed
    WorkingFileSet m_unreadable; // existed but could not be read, and not written since
    WorkingFileSet m_unsaved;    // their last save failed
    OtherForms m_otherForms;     // read in another form, and not written since
    bool m_samplesOwed = false;  // the missing files are the samples' to make
    bool m_ended = false;
};

} // namespace storage
