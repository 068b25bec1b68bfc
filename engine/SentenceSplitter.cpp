// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/SentenceSplitter.h"

#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Appends text as joining the lines and collapsing the spaces make it: every line break is one
// space, each run of spaces shrinks as the collapsing passes would shrink it.
// «a \r\n\tb» → «a \tb».
void AppendRewritten(Text& out, TextView text)
{
    std::size_t spaces = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char16_t c = text[k];
        if (c == u' ' || c == u'\n') {
            ++spaces;
        } else if (c == u'\r') {
            ++spaces;
            if (k + 1 < text.size() && text[k + 1] == u'\n') {
                ++k;
            }
        } else {
            if (spaces > 0) {
                out.append(CollapsedRunLength(spaces), u' ');
                spaces = 0;
            }
            out.push_back(c);
        }
    }
}

// The place of the first terminator at or after from, which is not a blank, or the text's
// size when there is none; sets rewrite when a line break or two spaces in a row come before
// it. Eight code units at a time where the processor compares them so.
std::size_t NextTerminator(TextView text, std::size_t from, bool& rewrite)
{
    std::size_t k = from;
#ifdef __SSE2__
    const char16_t* units = text.data();
    const auto unit = [](char16_t c) { return _mm_set1_epi16(static_cast<short>(c)); };
    const __m128i dot = unit(u'.');
    const __m128i bang = unit(u'!');
    const __m128i question = unit(u'?');
    const __m128i cr = unit(u'\r');
    const __m128i lf = unit(u'\n');
    const __m128i space = unit(u' ');
    // Two mask bits a code unit; the low two stand for the unit before the block.
    unsigned spaceBefore = 0;
    for (; k + 8 <= text.size(); k += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + k));
        const auto mask = [&block](__m128i a, __m128i b) {
            return static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi16(block, a), _mm_cmpeq_epi16(block, b))));
        };
        const unsigned terminators =
            mask(dot, bang) |
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, question)));
        const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, space)));
        const unsigned changes = mask(cr, lf) | (spaces & ((spaces << 2) | spaceBefore));
        if (terminators != 0) {
            const auto at = static_cast<unsigned>(std::countr_zero(terminators));
            rewrite = rewrite || (changes & ((1u << at) - 1)) != 0;
            return k + at / 2;
        }
        rewrite = rewrite || changes != 0;
        spaceBefore = (spaces >> 14) & 3u;
    }
#endif
    for (; k < text.size(); ++k) {
        const char16_t c = text[k];
        if (IsTerminator(c)) {
            return k;
        }
        rewrite =
            rewrite || c == u'\r' || c == u'\n' || (c == u' ' && k > from && text[k - 1] == u' ');
    }
    return k;
}

// One pass over the text, up to a U+0000: a piece ends after every terminator and is trimmed;
// calls onSentence(at, length, asItStands) for every piece that is kept, where the trimmed
// piece stands in the text. asItStands is false when joining the lines or collapsing the
// spaces changes it; AppendRewritten then gives the sentence.
// «Раз.  Два\r\nтри!» → (0, 4, true), (6, 9, false).
template <typename OnSentence>
void ForEachSentence(TextView text, OnSentence&& onSentence)
{
    if (const auto nul = text.find(u'\0'); nul != TextView::npos) {
        text = text.substr(0, nul);
    }
    const std::size_t size = text.size();
    std::size_t k = 0;
    while (k < size) {
        while (k < size && text[k] <= u' ') {
            ++k;
        }
        if (k == size) {
            return;
        }
        const std::size_t first = k;
        bool rewrite = false;
        const std::size_t end = NextTerminator(text, first, rewrite);
        std::size_t last = end + 1;
        if (end == size) {
            // The last piece has no terminator: the blanks after its last word are not its,
            // and whether it needs rewriting is found over the piece alone.
            last = size;
            while (text[last - 1] <= u' ') {
                --last;
            }
            rewrite = false;
            NextTerminator(text.substr(first, last - first), 0, rewrite);
        }
        k = last;
        const std::size_t length = last - first;
        if (!(length == 1 && IsTerminator(text[first]))) {
            onSentence(first, length, !rewrite);
        }
    }
}

} // namespace

StringList SplitSentences(TextView text)
{
    std::vector<Text> sentences;
    ForEachSentence(text, [&](std::size_t at, std::size_t length, bool asItStands) {
        const TextView piece = text.substr(at, length);
        if (asItStands) {
            sentences.emplace_back(piece);
        } else {
            AppendRewritten(sentences.emplace_back(), piece);
        }
    });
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
    ForEachSentence(m_view, [this](std::size_t at, std::size_t length, bool asItStands) {
        if (asItStands) {
            m_places.push_back(
                {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length)});
            return;
        }
        const std::size_t from = m_rewritten.size();
        AppendRewritten(m_rewritten, m_view.substr(at, length));
        m_places.push_back(
            {static_cast<std::uint32_t>(from),
             static_cast<std::uint32_t>(m_rewritten.size() - from) | Place::Rewritten});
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
