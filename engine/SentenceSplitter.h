// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/StringList.h"

#include <cstdint>
#include <vector>

namespace engine {

// The sentences of a text: lines joined by one space, runs of spaces collapsed, cut after
// every ".", "!" and "?", each piece trimmed, empty pieces and lone terminators dropped.
// «Привет... Как дела?!» → «Привет.», «Как дела?».
StringList SplitSentences(TextView text);

// The same sentences, kept inside the text they come from: a sentence that stands in the text
// as it is, the usual case, is only its place there; the others are kept beside it. Reading
// them by index is all the quoting needs.
class SentenceList
{
public:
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
    TextView Get(int index) const;

private:
    friend SentenceList SplitSentenceList(Text text);
    // The same over a text that the caller keeps, unchanged, for as long as the list is used.
    SentenceList SplitLentSentenceList(TextView text);
    friend SentenceList SplitLentSentenceList(TextView text);
    void Split();

    // Eight bytes a sentence: a post of short sentences has as many places as words.
    struct Place
    {
        static constexpr std::uint32_t Rewritten = 1u << 31; // in m_rewritten, not in the text

        std::uint32_t offset;
        std::uint32_t lengthAndWhere; // the length, and Rewritten

        std::uint32_t Length() const { return lengthAndWhere & ~Rewritten; }
        bool IsRewritten() const { return (lengthAndWhere & Rewritten) != 0; }
    };

    Text m_text; // the text, when the list owns it
    bool m_owned = true;
    TextView m_view; // the text the places are in: m_text, or one lent to the list
    Text m_rewritten;
    std::vector<Place> m_places;
};

SentenceList SplitSentenceList(Text text);
// The same over a text that the caller keeps, unchanged, for as long as the list is used.
SentenceList SplitLentSentenceList(TextView text);

} // namespace engine
