// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text file format: decoding any bytes, and the write-read round trip.

#include "FuzzInput.h"
#include "storage/TextFile.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

std::string TemporaryPath()
{
    static const std::string path = [] {
        // Memory-backed where there is one: every round writes and syncs the file.
        char folder[] = "/dev/shm/kolkomet-fuzz-XXXXXX";
        if (::access("/dev/shm", W_OK) != 0) {
            std::strcpy(folder, "/tmp/kolkomet-fuzz-XXXXXX");
        }
        const char* made = ::mkdtemp(folder);
        return std::string(made ? made : "/tmp") + "/file.txt";
    }();
    return path;
}

// The format's reading rule, written out plainly.
engine::Text Decoded(const std::string& bytes)
{
    std::size_t at = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                             static_cast<unsigned char>(bytes[1]) == 0xFE
                         ? 2
                         : 0;
    engine::Text text;
    for (; at + 1 < bytes.size(); at += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                                static_cast<unsigned char>(bytes[at + 1]) << 8);
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = TemporaryPath();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const engine::Text text = storage::ReadTextFile(path);
    FUZZ_CHECK(text == Decoded(bytes));

    storage::WriteTextFile(path, text);
    FUZZ_CHECK(storage::ReadTextFile(path) == text);

    // Normalised line breaks: every CR is followed by LF, every LF preceded by CR.
    const engine::Text normal = engine::NormaliseLineBreaks(text);
    for (std::size_t i = 0; i < normal.size(); ++i) {
        if (normal[i] == u'\r') {
            FUZZ_CHECK(i + 1 < normal.size() && normal[i + 1] == u'\n');
        } else if (normal[i] == u'\n') {
            FUZZ_CHECK(i > 0 && normal[i - 1] == u'\r');
        }
    }
    FUZZ_CHECK(engine::NormaliseLineBreaks(normal) == normal);
    return 0;
}
