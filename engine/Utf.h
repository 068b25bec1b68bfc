// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/Text.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

// Bytes that are not well-formed UTF-8; offset is where the first bad sequence starts.
class InvalidUtf8 : public std::runtime_error
{
public:
    explicit InvalidUtf8(std::size_t offset)
        : std::runtime_error("Invalid UTF-8 at byte " + std::to_string(offset)), m_offset(offset)
    {}

    std::size_t Offset() const { return m_offset; }

private:
    std::size_t m_offset;
};

// UTF-8 for a text; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(TextView text);

// The text of well-formed UTF-8; anything else throws InvalidUtf8.
Text FromUtf8(std::string_view utf8);

} // namespace engine
