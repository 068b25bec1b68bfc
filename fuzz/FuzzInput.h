// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz {

// Takes typed pieces off the front of a fuzzer's input.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_size == 0; }

    std::uint8_t Byte()
    {
        if (m_size == 0) {
            return 0;
        }
        --m_size;
        return *m_data++;
    }

    bool Flag() { return Byte() & 1; }

    std::uint32_t Word()
    {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = word << 8 | Byte();
        }
        return word;
    }

    // A length byte, then at most maxUnits UTF-16 code units, little-endian.
    engine::Text Text(std::size_t maxUnits)
    {
        const std::size_t units = std::min<std::size_t>(Byte() % (maxUnits + 1), m_size / 2);
        engine::Text text;
        for (std::size_t i = 0; i < units; ++i) {
            const std::uint8_t low = Byte();
            const std::uint8_t high = Byte();
            text.push_back(static_cast<char16_t>(high << 8 | low));
        }
        return text;
    }

    // The rest of the input as UTF-16 code units, little-endian.
    engine::Text RestAsUtf16()
    {
        engine::Text text(m_size / 2, u'\0');
        std::memcpy(text.data(), m_data, text.size() * 2);
        m_data += m_size;
        m_size = 0;
        return text;
    }

    std::string RestAsBytes()
    {
        std::string bytes(reinterpret_cast<const char*>(m_data), m_size);
        m_data += m_size;
        m_size = 0;
        return bytes;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// Stops the fuzzer with a message when a rule does not hold.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "rule broken: %s at %s:%d\n", #condition, __FILE__, __LINE__);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

} // namespace fuzz
