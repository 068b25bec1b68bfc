#pragma once

#include "engine/Text.h"

#include <stdexcept>
#include <string>

namespace storage {

using engine::Text;
using engine::TextView;

// A file that could not be opened, created or written; the text names the file and why.
class FileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text of a file in the program's format: an optional FF FE, then UTF-16 little-endian
// code units up to the first U+0000. A last odd byte is ignored.
Text ReadTextFile(const std::string& path);

// Writes FF FE and the text's code units. A regular file is replaced atomically through a
// temporary file in its folder, keeping its permission bits; a symbolic link is written
// through, and a device or pipe is written directly.
void WriteTextFile(const std::string& path, TextView text);

// Every lone CR and every lone LF becomes CR LF; CR LF stays.
Text NormaliseLineBreaks(TextView text);

} // namespace storage
