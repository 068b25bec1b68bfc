// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QTimer>

#include <functional>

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

} // namespace ui
