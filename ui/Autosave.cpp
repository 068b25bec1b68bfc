// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Autosave.h"

#include <algorithm>
#include <cstdint>

namespace ui {

Autosave::Autosave(const std::function<void()>& save, AutosaveIntervals intervals)
    : m_intervals(intervals)
{
    for (auto [timer, interval] :
         {std::pair{&m_pause, intervals.pauseMs}, std::pair{&m_ceiling, intervals.ceilingMs}}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer); // a coarse one may come 5% early or late
        timer->setInterval(interval);
        QObject::connect(timer, &QTimer::timeout, save);
    }
}

void Autosave::Changed()
{
    m_pause.start();
    TryAgainLater();
}

void Autosave::TryAgainLater()
{
    if (!m_ceiling.isActive()) {
        m_ceiling.start();
    }
}

void Autosave::Stop()
{
    m_pause.stop();
    m_ceiling.stop();
}

TextsCopy::TextsCopy(storage::WorkingFileSet which, std::array<const QPlainTextEdit*, 4> editors)
    : m_which(which)
{
    for (std::size_t index = 0; index < m_copies.size(); ++index) {
        if (which.Has(storage::EveryWorkingFile[index])) {
            m_copies[index] = std::make_unique<EditorCopy>(editors[index]);
        }
    }
}

bool TextsCopy::CopySome(std::size_t units)
{
    // Changes that keep starting a copy again would put the save off for ever: after a few,
    // the rest is copied at once.
    constexpr int RestartsBeforeWhole = 3;
    if (Restarts() >= RestartsBeforeWhole) {
        units = SIZE_MAX;
    }
    bool whole = true;
    for (const std::unique_ptr<EditorCopy>& copy : m_copies) {
        if (!copy || copy->Whole()) {
            continue;
        }
        const std::size_t before = copy->Copied();
        whole = copy->CopySome(units) && whole;
        // A copy started again has less than before: it took none of the units.
        const std::size_t taken = copy->Copied() > before ? copy->Copied() - before : 0;
        units -= std::min(units, taken);
    }
    return whole;
}

storage::WorkingSet TextsCopy::Take(engine::Text name, storage::WorkingFileSet& raw)
{
    storage::WorkingSet set;
    raw = {};
    for (std::size_t index = 0; index < m_copies.size(); ++index) {
        if (m_copies[index]) {
            storage::TextOf(set, storage::EveryWorkingFile[index]) = m_copies[index]->Take();
            if (m_copies[index]->Raw()) {
                raw |= storage::EveryWorkingFile[index];
            }
        }
    }
    set.opponentName = std::move(name);
    return set;
}

int TextsCopy::Restarts() const
{
    int restarts = 0;
    for (const std::unique_ptr<EditorCopy>& copy : m_copies) {
        restarts += copy ? copy->Restarts() : 0;
    }
    return restarts;
}

} // namespace ui
