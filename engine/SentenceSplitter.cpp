// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/SentenceSplitter.h"

#include <algorithm>

namespace engine {

namespace {

// What is left of a run of spaces after replacing four spaces by one, then three by one,
// then two by one twice, each pass leftmost and non-overlapping. Runs up to 34 end as one
// space; 35 is the shortest run that keeps two.
std::size_t CollapsedRunLength(std::size_t run)
{
    for (std::size_t width : {4u, 3u, 2u, 2u}) {
        run = run / width + run % width;
    }
    return run;
}

bool IsTerminator(char16_t c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

// One pass over the text: lines are joined by one space, each run of spaces shrinks as the
// collapsing passes would shrink it, and a piece ends after every terminator. Calls
// onSentence(sentence, place) for every trimmed piece that is kept. With WithPlaces, place is
// where the sentence stands in the text as it is, or npos when joining or collapsing changed
// it; without, it is always npos.
template <bool WithPlaces, typename OnSentence>
void ForEachSentence(TextView text, OnSentence&& onSentence)
{
    if (TrimView(text).empty()) {
        return;
    }
    Text piece;
    // Where the piece's first and last non-blank code units stand in the text.
    std::size_t first = TextView::npos;
    std::size_t last = 0;
    const auto finishPiece = [&] {
        const TextView trimmed = TrimView(piece);
        if (!trimmed.empty() && !(trimmed.size() == 1 && IsTerminator(trimmed[0]))) {
            std::size_t place = TextView::npos;
            if constexpr (WithPlaces) {
                if (text.substr(first, last - first) == trimmed) {
                    place = first;
                }
            }
            onSentence(trimmed, place);
        }
        piece.clear();
        first = TextView::npos;
    };
    std::size_t spaces = 0;
    bool firstLine = true;
    ForEachLine(text, [&](TextView line) {
        if (!firstLine) {
            ++spaces;
        }
        firstLine = false;
        std::size_t k = 0;
        while (k < line.size()) {
            if (line[k] == u' ') {
                ++spaces;
                ++k;
                continue;
            }
            // A run of other code units, up to and with the first terminator.
            std::size_t end = k;
            while (end < line.size() && line[end] != u' ' && !IsTerminator(line[end])) {
                ++end;
            }
            const bool terminated = end < line.size() && line[end] != u' ';
            end += terminated ? 1 : 0;
            if (spaces > 0) {
                piece.append(CollapsedRunLength(spaces), u' ');
                spaces = 0;
            }
            const TextView run = line.substr(k, end - k);
            piece.append(run);
            if constexpr (WithPlaces) {
                const TextView inner = TrimView(run);
                if (!inner.empty()) {
                    const auto at = static_cast<std::size_t>(inner.data() - text.data());
                    first = first == TextView::npos ? at : first;
                    last = at + inner.size();
                }
            }
            k = end;
            if (terminated) {
                finishPiece();
            }
        }
    });
    finishPiece();
}

} // namespace

StringList SplitSentences(TextView text)
{
    std::vector<Text> sentences;
    ForEachSentence<false>(
        text, [&sentences](TextView sentence, std::size_t) { sentences.emplace_back(sentence); });
    return StringList(std::move(sentences));
}

TextView SentenceList::Get(int index) const
{
    if (index < 0 || index >= Count()) {
        throw ListIndexError(index);
    }
    const Place& place = m_places[static_cast<std::size_t>(index)];
    const TextView in = place.IsRewritten() ? TextView(m_rewritten) : m_view;
    return in.substr(place.offset, place.Length());
}

SentenceList& SentenceList::operator=(SentenceList&& other) noexcept
{
    m_text = std::move(other.m_text);
    m_owned = other.m_owned;
    // A short owned text lives inside the object, so the view is taken anew.
    m_view = m_owned ? TextView(m_text) : other.m_view;
    m_rewritten = std::move(other.m_rewritten);
    m_places = std::move(other.m_places);
    other.m_view = other.m_text;
    return *this;
}

void SentenceList::Split()
{
    // Every sentence but the last ends with a terminator, so their count is a bound.
    m_places.reserve(
        1 + static_cast<std::size_t>(std::count_if(m_view.begin(), m_view.end(), IsTerminator)));
    ForEachSentence<true>(m_view, [this](TextView sentence, std::size_t place) {
        const auto length = static_cast<std::uint32_t>(sentence.size());
        if (place != TextView::npos) {
            m_places.push_back({static_cast<std::uint32_t>(place), length});
        } else {
            m_places.push_back(
                {static_cast<std::uint32_t>(m_rewritten.size()), length | Place::Rewritten});
            m_rewritten.append(sentence);
        }
    });
}

SentenceList SplitSentenceList(Text text)
{
    SentenceList list;
    list.m_text = std::move(text);
    list.m_view = list.m_text;
    list.Split();
    return list;
}

SentenceList SplitLentSentenceList(TextView text)
{
    SentenceList list;
    list.m_owned = false;
    list.m_view = text;
    list.Split();
    return list;
}

} // namespace engine
