// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/WindowWork.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <vector>

// The window's long work run on the test's own thread, when and in what order the test says:
// a step posted, a work "elsewhere", the over of a work done, each one at a time.
class ManualRunner : public ui::WorkRunner
{
public:
    // Each work runs as it is started (its over still waits for the event loop).
    bool immediate = false;

    int Start(std::function<void()> work, std::function<void()> over) override
    {
        m_jobs.push_back({++m_lastId, std::move(work), std::move(over), false});
        if (immediate) {
            m_jobs.back().work();
            m_jobs.back().ran = true;
        }
        return m_lastId;
    }

    void Wait(int id) override
    {
        const auto found = std::find_if(m_jobs.begin(), m_jobs.end(),
                                        [id](const Job& job) { return job.id == id; });
        if (found == m_jobs.end()) {
            return;
        }
        Job job = std::move(*found);
        m_jobs.erase(found);
        if (!job.ran) {
            job.work();
        }
        job.over();
    }

    void Later(std::function<void()> step) override { m_steps.push_back(std::move(step)); }

    // The event loop's turns while input waits: in order, or with random set, at random.
    void WaitFor(const std::function<bool()>& over) override
    {
        while (!over()) {
            if (randomly ? !DoOne(*randomly) : !DoNext()) {
                return; // nothing left to wait for
            }
        }
    }

    std::mt19937* randomly = nullptr;

    bool Idle() const { return m_steps.empty() && m_jobs.empty(); }

    // Does one of the things that could happen next, picked at random: the next step, a work
    // not yet run, the over of one that has; false when nothing waits.
    bool DoOne(std::mt19937& random)
    {
        std::vector<int> choices;
        if (!m_steps.empty()) {
            choices.push_back(-1);
        }
        for (std::size_t index = 0; index < m_jobs.size(); ++index) {
            choices.push_back(static_cast<int>(index));
        }
        if (choices.empty()) {
            return false;
        }
        const int choice =
            choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
        if (choice < 0) {
            std::function<void()> step = std::move(m_steps.front());
            m_steps.pop_front();
            step();
            return true;
        }
        const auto index = static_cast<std::size_t>(choice);
        if (!m_jobs[index].ran) {
            m_jobs[index].work();
            m_jobs[index].ran = true;
            return true;
        }
        Job job = std::move(m_jobs[index]);
        m_jobs.erase(m_jobs.begin() + choice);
        job.over();
        return true;
    }

    // Everything waiting, and what it brings, in order: as the event loop would with the
    // works over at once.
    void Drain()
    {
        while (DoNext()) {
        }
    }

    // The next of everything waiting, as the event loop would take it: false when nothing does.
    bool DoNext()
    {
        if (!m_steps.empty()) {
            std::function<void()> step = std::move(m_steps.front());
            m_steps.pop_front();
            step();
            return true;
        }
        if (m_jobs.empty()) {
            return false;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.erase(m_jobs.begin());
        if (!job.ran) {
            job.work();
        }
        job.over();
        return true;
    }

private:
    struct Job
    {
        int id;
        std::function<void()> work;
        std::function<void()> over;
        bool ran;
    };
    std::vector<Job> m_jobs;
    std::deque<std::function<void()>> m_steps;
    int m_lastId = 0;
};
