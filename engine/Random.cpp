// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/Random.h"

#include <ctime>

namespace engine {

namespace {
// Shared by every call; it is zero until seeded or set, so an unseeded run draws the same sequence
// each time.
std::uint32_t g_state = 0;
}

std::uint32_t RandomBelow(std::uint32_t n)
{
    g_state = g_state * 134775813u + 1u;
    // Scales the state into [0, n): with n = 10 and state 2^31 the product shifted down is 5.
    return static_cast<std::uint32_t>((std::uint64_t{n} * g_state) >> 32);
}

std::uint32_t RandomState()
{
    return g_state;
}

// Restoring a value read by RandomState repeats the draws that followed it.
void SetRandomState(std::uint32_t state)
{
    g_state = state;
}

void SeedRandomFromClock()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                             static_cast<std::uint64_t>(now.tv_nsec);
    g_state = static_cast<std::uint32_t>(nanoseconds);
}

} // namespace engine
