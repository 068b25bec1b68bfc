// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// SubstituteName and replace-all against their rules written out plainly.

#include "FuzzInput.h"
#include "engine/ReplyEngine.h"

namespace {

// Leftmost, non-overlapping, resuming after the inserted text.
engine::Text PlainReplaceAll(const engine::Text& subject, const engine::Text& pattern,
                             const engine::Text& replacement)
{
    if (pattern.empty() || subject.empty()) {
        return subject;
    }
    engine::Text result;
    std::size_t at = 0;
    while (at < subject.size()) {
        if (subject.compare(at, pattern.size(), pattern) == 0) {
            result += replacement;
            at += pattern.size();
        } else {
            result.push_back(subject[at++]);
        }
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const engine::Text mask = input.Text(5);
    const engine::Text name = input.Text(5);
    const engine::Text text = input.RestAsUtf16();
    FUZZ_CHECK(engine::ReplaceAll(text, mask, name) == PlainReplaceAll(text, mask, name));

    engine::Text expected = PlainReplaceAll(text, u", " + mask + u",", u", " + name + u",");
    expected = PlainReplaceAll(expected, u", " + mask, u", " + name);
    expected = PlainReplaceAll(expected, mask + u",", name + u",");
    expected = PlainReplaceAll(expected, mask, name);
    FUZZ_CHECK(engine::SubstituteName(text, mask, name) == expected);
    return 0;
}
