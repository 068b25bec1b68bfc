// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/WorkingFiles.h"
#include "ui/EditorText.h"

#include <QTimer>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

namespace ui {

// How long the autosave waits.
struct AutosaveIntervals
{
    int pauseMs = 2000;    // after the last change
    int ceilingMs = 10000; // at the longest after the first change not yet saved
};

// Asks for a save once the changes pause, and at the latest a ceiling after the first change
// not yet saved, however the changes go on. A crash or a forced end loses at most that much.
class Autosave
{
public:
    Autosave(const std::function<void()>& save, AutosaveIntervals intervals = {});

    // A text changed.
    void Changed();
    // A save failed: it is asked for again a ceiling later, changes or none.
    void TryAgainLater();
    // A save is being made: nothing is asked for until the next change.
    void Stop();

    const AutosaveIntervals& Intervals() const { return m_intervals; }

private:
    AutosaveIntervals m_intervals;
    QTimer m_pause;
    QTimer m_ceiling;
};

// How much the window does between two of its events when it copies a text for a save or
// shows a reply, and the biggest post it answers itself, in code units.
struct WorkSlices
{
    std::size_t copyUnits = std::size_t{1} << 17;
    std::size_t showUnits = std::size_t{1} << 16;
    // A post up to this size is answered on the window's thread, a bigger one on its own.
    std::size_t composeHereUnits = std::size_t{1} << 16;
};

// The texts a save writes, copied from their editors a slice at a time between the window's
// events; the name, being short, when the copy is whole.
class TextsCopy
{
public:
    TextsCopy(storage::WorkingFileSet which, std::array<const QPlainTextEdit*, 4> editors);

    // Copies up to units more; says whether every copy is whole, each with every change made
    // so far.
    bool CopySome(std::size_t units);
    storage::WorkingFileSet Which() const { return m_which; }
    // The copies and the name; raw tells which of them have U+2029 between lines.
    storage::WorkingSet Take(engine::Text name, storage::WorkingFileSet& raw);
    // How many times a change started a copy again.
    int Restarts() const;

private:
    storage::WorkingFileSet m_which;
    std::array<std::unique_ptr<EditorCopy>, 4> m_copies;
};

} // namespace ui
