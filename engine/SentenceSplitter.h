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

    int Count() const { return static_cast<int>(m_places.size()); }
    bool Empty() const { return m_places.empty(); }
    // The length of the text the sentences were cut from.
    std::size_t TextSize() const { return m_text.size(); }
    // Sentence index; outside 0 to count − 1 a ListIndexError.
    TextView Get(int index) const;

private:
    friend SentenceList SplitSentenceList(Text text);

    struct Place
    {
        std::uint32_t offset;
        std::uint32_t length;
        bool rewritten; // in m_rewritten rather than in m_text
    };

    Text m_text;
    Text m_rewritten;
    std::vector<Place> m_places;
};

SentenceList SplitSentenceList(Text text);

} // namespace engine
