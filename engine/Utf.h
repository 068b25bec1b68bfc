#pragma once

#include "engine/Text.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

class InvalidUtf8 : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// UTF-8 for a text; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(TextView text);

// The text of well-formed UTF-8; anything else throws InvalidUtf8.
Text FromUtf8(std::string_view utf8);

} // namespace engine
