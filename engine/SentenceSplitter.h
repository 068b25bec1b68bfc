// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/HugePages.h"
#include "engine/StringList.h"

#include <cstdint>
#include <vector>

namespace engine {

// The sentences of a text: lines joined by one space, runs of spaces collapsed, cut after
// every ".", "!" and "?", each piece trimmed, empty pieces and lone terminators dropped.
// «Привет... Как дела?!» → «Привет.», «Как дела?».
StringList SplitSentences(TextView text);

// The same sentences, kept inside the text they come from: every sentence is only its place
// there. One that joining the lines or collapsing the spaces changes is marked so, and is
// rewritten only when it is read. Reading them by index is all the quoting needs.
class SentenceList
{
public:
    // A sentence as it stands in the text, and whether it is read rewritten.
    struct Piece
    {
        TextView text;
        bool rewritten;
    };

    SentenceList() = default;
    SentenceList(SentenceList&& other) noexcept { *this = std::move(other); }
    SentenceList& operator=(SentenceList&& other) noexcept;
    SentenceList(const SentenceList&) = delete;
    SentenceList& operator=(const SentenceList&) = delete;

    int Count() const { return static_cast<int>(m_places.size()); }
    bool Empty() const { return m_places.empty(); }
    // The length of the text the sentences were cut from.
    std::size_t TextSize() const { return m_view.size(); }
    // Sentence index; outside 0 to count − 1 a ListIndexError.
    Text Get(int index) const;
    // The same, where it stands; the caller rewrites it when it is marked so.
    Piece PieceAt(int index) const;
    // Appends sentence index to out, rewritten where it must be, without a copy of its own.
    void AppendTo(Text& out, int index) const;
    // The length of sentence index as Get gives it.
    std::size_t LengthOf(int index) const;

private:
    friend SentenceList SplitSentenceList(Text text);
    friend SentenceList SplitLentSentenceList(TextView text);
    void Split();

    // Eight bytes a sentence: a post of short sentences has as many places as words.
    struct Place
    {
        static constexpr std::uint32_t Rewritten = 1u << 31; // read rewritten

        std::uint32_t offset;
        std::uint32_t lengthAndRewritten; // the length in the text, and Rewritten

        std::uint32_t Length() const { return lengthAndRewritten & ~Rewritten; }
        bool IsRewritten() const { return (lengthAndRewritten & Rewritten) != 0; }
    };

    Text m_text; // the text, when the list owns it
    bool m_owned = true;
    TextView m_view; // the text the places are in: m_text, or one lent to the list
    // Filled once from end to end: a big post's places lie on huge pages.
    std::vector<Place, HugePageAllocator<Place>> m_places;
};

// Appends a piece of text as joining the lines and collapsing the spaces make it: every line
// break is one space, each run of spaces shrinks as the collapsing passes would shrink it.
// «a \r\n\tb» → «a \tb».
void AppendRewritten(Text& out, TextView text);
// The length AppendRewritten appends.
std::size_t RewrittenLength(TextView text);

SentenceList SplitSentenceList(Text text);
// The same over a text that the caller keeps, unchanged, for as long as the list is used.
SentenceList SplitLentSentenceList(TextView text);

} // namespace engine
