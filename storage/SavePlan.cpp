// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/SavePlan.h"

#include <vector>

namespace storage {

// The change is recorded even after the end, though no save will take it; only the return value
// stops a save from being asked for.
bool SavePlan::Changed(WorkingFile file)
{
    m_changed |= file;
    return !m_ended;
}

WorkingFileSet SavePlan::ForAutosave() const
{
    // Once the end is over an autosave writes nothing, even if files changed since.
    return m_ended ? WorkingFileSet() : m_changed;
}

SavePlan::EndSave SavePlan::ForTheEnd(const std::string& folder) const
{
    if (m_ended) {
        return {};
    }
    // While samples are owed, files missing from the folder are left for a later start to copy, so
    // only changed or failed files are needed.
    const WorkingFileSet needed =
        m_changed | (m_samplesOwed ? WorkingFileSet() : MissingWorkingFiles(folder));
    // An unchanged text leaves its file to whoever changed it since it was read.
    OtherForms unchanged = m_otherForms;
    unchanged.files = unchanged.files.Without(needed);
    return {needed, StillInOtherForm(folder, unchanged)};
}

WorkingSet SavePlan::Take(WorkingSet texts, WorkingFileSet which)
{
    m_changed = m_changed.Without(which);
    texts.unreadable = m_unreadable;
    return texts;
}

void SavePlan::Saved(WorkingFileSet which, SaveReport& report, WorkingFileSet formOnly)
{
    // Form-only failures leave the report before report.failed is merged into m_changed below, so
    // they are neither tried again nor marked unsaved.
    report.failed = report.failed.Without(formOnly);
    std::erase_if(report.failures,
                  [formOnly](const SaveFailure& failure) { return formOnly.Has(failure.file); });
    m_unreadable = m_unreadable.Without(report.written);
    m_otherForms.files = m_otherForms.files.Without(report.written);
    m_changed |= report.failed;
    // The files of which are cleared from the unsaved set first, so a file saved now leaves it
    // while any failure joins it.
    m_unsaved = m_unsaved.Without(which) | report.failed;
}

} // namespace storage
