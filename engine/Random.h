// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

namespace engine {

// The program's one random source, a 32-bit linear congruential generator:
// state ← state × 134775813 + 1, result = (n × state) >> 32, which lies in [0, n).
// RandomBelow(0) is 0; the state advances on every call.
std::uint32_t RandomBelow(std::uint32_t n);

std::uint32_t RandomState();
void SetRandomState(std::uint32_t state);

// Seeds the state with the low 32 bits of the monotonic clock in nanoseconds.
void SeedRandomFromClock();

} // namespace engine
