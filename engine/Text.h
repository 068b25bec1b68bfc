// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace engine {

// A text of the program: UTF-16 code units, compared exactly.
using Text = std::u16string;
using TextView = std::u16string_view;

inline constexpr TextView CrLf = u"\r\n";

// The text without the code units at or below U+0020 at either end.
TextView TrimView(TextView text);
Text Trim(TextView text);
void TrimInPlace(Text& text);

// The first place of pattern in text at or after from, or npos: TextView::find, with the
// pattern's first code unit looked for a block at a time.
std::size_t FindText(TextView text, TextView pattern, std::size_t from = 0);

// The first place of unit in text at or after from, or npos: TextView::find, eight code units
// at a time where the processor compares them so.
std::size_t FindUnit(TextView text, char16_t unit, std::size_t from = 0);

// Replaces every non-overlapping occurrence of pattern, scanning from the left and resuming
// after each inserted text. An empty pattern or an empty subject changes nothing.
Text ReplaceAll(TextView subject, TextView pattern, TextView replacement);
// The same, on the subject itself: nothing is copied when the pattern does not occur, and a
// replacement of the pattern's length is written over it where it stands.
void ReplaceAllInPlace(Text& subject, TextView pattern, TextView replacement);

// A line break in a text: CR LF, a lone CR or a lone LF, or the separator a caller names (the
// document's U+2029 between paragraphs).
struct LineBreak
{
    std::size_t at;     // TextView::npos when there is none
    std::size_t length; // 2 for CR LF, else 1
};

// The first line break at or after from.
inline LineBreak NextLineBreak(TextView text, std::size_t from, char16_t separator = u'\n')
{
    const char16_t breaks[] = {u'\r', u'\n', separator};
    const std::size_t at = text.find_first_of(TextView(breaks, 3), from);
    if (at == TextView::npos) {
        return {at, 0};
    }
    return {at, text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n' ? 2u : 1u};
}

// Calls onLine for every line of text: a break at the very end adds no empty line, and a
// U+0000 ends the text.
// «a\r\nb\n\rc\r» → «a», «b», «», «c».
template <typename OnLine>
void ForEachLine(TextView text, OnLine&& onLine)
{
    if (const auto nul = FindUnit(text, u'\0'); nul != TextView::npos) {
        text = text.substr(0, nul);
    }
    std::size_t start = 0;
    for (LineBreak next = NextLineBreak(text, 0); next.at != TextView::npos;
         next = NextLineBreak(text, start)) {
        onLine(text.substr(start, next.at - start));
        start = next.at + next.length;
    }
    if (start < text.size()) {
        onLine(text.substr(start));
    }
}

// Makes every line break CR LF in a text that may come in pieces: a CR at the end of one
// piece is CR LF with the LF that may begin the next.
// «a\rb\nc\r», «\nd» → «a\r\nb\r\nc», «\r\nd».
class LineBreakNormaliser
{
public:
    explicit LineBreakNormaliser(char16_t separator = u'\n') : m_separator(separator) {}

    // Hands append the piece's text, with CR LF for every break, in parts.
    template <typename Append>
    void Put(TextView piece, Append&& append)
    {
        if (m_pendingCr && !piece.empty()) {
            append(CrLf);
            m_pendingCr = false;
            if (piece.front() == u'\n') {
                piece.remove_prefix(1);
            }
        }
        std::size_t from = 0;
        for (LineBreak next = NextLineBreak(piece, 0, m_separator); next.at != TextView::npos;
             next = NextLineBreak(piece, from, m_separator)) {
            append(piece.substr(from, next.at - from));
            from = next.at + next.length;
            if (from == piece.size() && next.length == 1 && piece[next.at] == u'\r') {
                m_pendingCr = true;
                return;
            }
            append(CrLf);
        }
        append(piece.substr(from));
    }

    // The end of the text: a CR held back is a break of its own.
    template <typename Append>
    void Finish(Append&& append)
    {
        if (std::exchange(m_pendingCr, false)) {
            append(CrLf);
        }
    }

private:
    char16_t m_separator;
    bool m_pendingCr = false;
};

// Every line break becomes CR LF; CR LF stays. «a\rb\nc\r\n» → «a\r\nb\r\nc\r\n».
Text NormaliseLineBreaks(TextView text, char16_t separator = u'\n');
// The same; a text that needs no change is handed back without a copy.
Text NormaliseLineBreaks(Text&& text);

} // namespace engine
