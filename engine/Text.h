// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace engine {

// A text of the program: UTF-16 code units, compared exactly.
using Text = std::u16string;
using TextView = std::u16string_view;

inline constexpr TextView CrLf = u"\r\n";

// The text without the code units at or below U+0020 at either end.
TextView TrimView(TextView text);
Text Trim(TextView text);
void TrimInPlace(Text& text);

// Replaces every non-overlapping occurrence of pattern, scanning from the left and resuming
// after each inserted text. An empty pattern or an empty subject changes nothing.
Text ReplaceAll(TextView subject, TextView pattern, TextView replacement);
// The same, on the subject itself: nothing is copied when the pattern does not occur, and a
// replacement of the pattern's length is written over it where it stands.
void ReplaceAllInPlace(Text& subject, TextView pattern, TextView replacement);

// Calls onLine for every line of text: CR LF, a lone CR and a lone LF each end a line, a
// break at the very end adds no empty line, and a U+0000 ends the text.
// «a\r\nb\n\rc\r» → «a», «b», «», «c».
template <typename OnLine>
void ForEachLine(TextView text, OnLine&& onLine)
{
    if (const auto nul = text.find(u'\0'); nul != TextView::npos) {
        text = text.substr(0, nul);
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'\r' && c != u'\n') {
            continue;
        }
        onLine(text.substr(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        onLine(text.substr(start));
    }
}

} // namespace engine
