// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Autosave.h"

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

} // namespace ui
