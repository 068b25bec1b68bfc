// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/SentenceSplitter.h"

#include <algorithm>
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

// Hands kept the parts of text that joining the lines and collapsing the spaces leave as they
// are, and spaces the length of what each run of blanks between them becomes. A lone space is
// kept as it is; a run at the very end is dropped.
template <typename OnKept, typename OnSpaces>
void ForEachRewrittenPart(TextView text, OnKept&& kept, OnSpaces&& spaces)
{
    const auto isBlank = [](char16_t c) { return c == u' ' || c == u'\n' || c == u'\r'; };
    std::size_t from = 0; // where the part being kept starts
    for (std::size_t k = 0; k < text.size(); ++k) {
        // Most units are above the blanks: one comparison passes them.
        const char16_t c = text[k];
        if (c > u' ' || !isBlank(c)) {
            continue;
        }
        if (c == u' ' && k + 1 < text.size() && !isBlank(text[k + 1])) {
            continue; // a lone space between words stays
        }
        // A run that changes: spaces and line breaks, a CR LF as one.
        kept(text.substr(from, k - from));
        std::size_t run = 0;
        for (; k < text.size() && isBlank(text[k]); ++k) {
            ++run;
            if (text[k] == u'\r' && k + 1 < text.size() && text[k + 1] == u'\n') {
                ++k;
            }
        }
        if (k == text.size()) {
            return;
        }
        spaces(CollapsedRunLength(run));
        from = k;
    }
    kept(text.substr(from));
}

// The length of text up to its first U+0000, and how many terminators stand there: a bound
// on the pieces a split makes. Eight code units at a time where the processor compares them
// so.
struct TerminatorCount
{
    std::size_t size;
    std::size_t terminators;
};

TerminatorCount CountTerminators(TextView text)
{
    std::size_t count = 0;
    std::size_t k = 0;
#ifdef __SSE2__
    const __m128i nul = _mm_setzero_si128();
    const __m128i dot = _mm_set1_epi16(u'.');
    const __m128i bang = _mm_set1_epi16(u'!');
    const __m128i question = _mm_set1_epi16(u'?');
    const __m128i ones = _mm_set1_epi16(1);
    // Each of the eight lanes counts the terminators in its place of the blocks, at most one
    // a block: added up before a lane could overflow.
    constexpr std::size_t Round = std::size_t{0x7FFF} * 8;
    const auto sum = [&ones](__m128i lanes) {
        const __m128i pairs = _mm_madd_epi16(lanes, ones);
        const __m128i halves = _mm_add_epi32(pairs, _mm_srli_si128(pairs, 8));
        return static_cast<std::size_t>(
            _mm_cvtsi128_si32(_mm_add_epi32(halves, _mm_srli_si128(halves, 4))));
    };
    while (k + 8 <= text.size()) {
        __m128i lanes = _mm_setzero_si128();
        const std::size_t end = std::min(text.size() - 7, k + Round);
        for (; k < end; k += 8) {
            const __m128i block =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + k));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(block, nul)) != 0) {
                break;
            }
            const __m128i hits = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi16(block, dot), _mm_cmpeq_epi16(block, bang)),
                _mm_cmpeq_epi16(block, question));
            lanes = _mm_sub_epi16(lanes, hits); // a hit is −1
        }
        count += sum(lanes);
        if (k < end) {
            break; // a U+0000 in the block at k
        }
    }
#endif
    for (; k < text.size() && text[k] != u'\0'; ++k) {
        count += IsTerminator(text[k]) ? 1u : 0u;
    }
    return {k, count};
}

} // namespace

void AppendRewritten(Text& out, TextView text)
{
    ForEachRewrittenPart(
        text, [&out](TextView part) { out.append(part); },
        [&out](std::size_t spaces) { out.append(spaces, u' '); });
}

std::size_t RewrittenLength(TextView text)
{
    std::size_t length = 0;
    ForEachRewrittenPart(
        text, [&length](TextView part) { length += part.size(); },
        [&length](std::size_t spaces) { length += spaces; });
    return length;
}

namespace {

// Whether joining the lines or collapsing the spaces changes a piece: a line break in it, or
// two spaces in a row.
bool NeedsRewriting(TextView piece)
{
    for (std::size_t k = 0; k < piece.size(); ++k) {
        const char16_t c = piece[k];
        if (c == u'\r' || c == u'\n' || (c == u' ' && k > 0 && piece[k - 1] == u' ')) {
            return true;
        }
    }
    return false;
}

// What a split looks for in a run of 64 code units, a bit for each: terminators, and the units
// that make a piece need rewriting (a CR or LF, a space right after a space).
struct Marks
{
    std::uint64_t terminators = 0;
    std::uint64_t changes = 0;
};

constexpr std::size_t MarkedRun = 64;

// The marks of count (at most 64) units; spaceBefore says whether the unit before them is a
// space, and is set for the next run.
Marks MarksOf(const char16_t* units, std::size_t count, bool& spaceBefore)
{
    Marks marks;
    std::uint64_t spaces = 0;
    std::uint64_t breaks = 0;
#ifdef __SSE2__
    if (count == MarkedRun) {
        const auto unit = [](int c) { return _mm_set1_epi16(static_cast<short>(c)); };
        const __m128i dot = unit(u'.');
        const __m128i bang = unit(u'!');
        const __m128i question = unit(u'?');
        const __m128i cr = unit(u'\r');
        const __m128i lf = unit(u'\n');
        const __m128i space = unit(u' ');
        for (std::size_t k = 0; k < MarkedRun; k += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + k + 8));
            // One bit a unit: the two halves' comparisons packed into bytes.
            const auto bits = [k](__m128i inA, __m128i inB) {
                return static_cast<std::uint64_t>(
                           static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(inA, inB))))
                       << k;
            };
            const auto terminator = [&](__m128i block) {
                return _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi16(block, dot), _mm_cmpeq_epi16(block, bang)),
                    _mm_cmpeq_epi16(block, question));
            };
            const auto lineBreak = [&](__m128i block) {
                return _mm_or_si128(_mm_cmpeq_epi16(block, cr), _mm_cmpeq_epi16(block, lf));
            };
            marks.terminators |= bits(terminator(a), terminator(b));
            breaks |= bits(lineBreak(a), lineBreak(b));
            spaces |= bits(_mm_cmpeq_epi16(a, space), _mm_cmpeq_epi16(b, space));
        }
    } else
#endif
    {
        for (std::size_t k = 0; k < count; ++k) {
            const char16_t c = units[k];
            const std::uint64_t bit = std::uint64_t{1} << k;
            marks.terminators |= IsTerminator(c) ? bit : 0;
            breaks |= c == u'\r' || c == u'\n' ? bit : 0;
            spaces |= c == u' ' ? bit : 0;
        }
    }
    marks.changes = breaks | (spaces & ((spaces << 1) | (spaceBefore ? 1u : 0u)));
    spaceBefore = ((spaces >> (count - 1)) & 1u) != 0;
    return marks;
}

// One pass over the text, which has no U+0000: a piece ends after every terminator and is
// trimmed; calls onSentence(at, length, asItStands) for every piece that is kept, where the
// trimmed piece stands in the text. asItStands is false when joining the lines or collapsing
// the spaces changes it; AppendRewritten then gives the sentence. The text is read 64 units
// at a time, as bits of the terminators and the changes.
// «Раз.  Два\r\nтри!» → (0, 4, true), (6, 9, false).
template <typename OnSentence>
void ForEachSentence(TextView text, OnSentence&& onSentence)
{
    bool inPiece = false; // a piece has begun at first and has not ended
    std::size_t first = 0;
    bool rewrite = false;
    bool spaceBefore = false;
    for (std::size_t base = 0; base < text.size(); base += MarkedRun) {
        const std::size_t count = std::min(MarkedRun, text.size() - base);
        const Marks marks = MarksOf(text.data() + base, count, spaceBefore);
        const std::uint64_t inRun =
            count == MarkedRun ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        std::size_t at = 0; // the first unit of the run not yet looked at
        while (at < count) {
            if (!inPiece) {
                // A piece starts at the first unit above the blanks, mostly one or two on.
                while (at < count && text[base + at] <= u' ') {
                    ++at;
                }
                if (at == count) {
                    break;
                }
                first = base + at;
                inPiece = true;
                rewrite = false;
            }
            const std::uint64_t ahead = (~std::uint64_t{0} << at) & inRun;
            const std::uint64_t ends = marks.terminators & ahead;
            if (ends == 0) {
                rewrite = rewrite || (marks.changes & ahead) != 0;
                break;
            }
            const auto end = static_cast<std::size_t>(std::countr_zero(ends));
            rewrite = rewrite || (marks.changes & ahead & ((std::uint64_t{1} << end) - 1)) != 0;
            // A lone terminator is no sentence.
            if (base + end > first) {
                onSentence(first, base + end + 1 - first, !rewrite);
            }
            inPiece = false;
            at = end + 1;
        }
    }
    if (inPiece) {
        // The last piece has no terminator: the blanks after its last word are not its, and
        // whether it needs rewriting is found over the piece alone.
        std::size_t last = text.size();
        while (text[last - 1] <= u' ') {
            --last;
        }
        const TextView piece = text.substr(first, last - first);
        onSentence(first, piece.size(), !NeedsRewriting(piece));
    }
}

} // namespace

StringList SplitSentences(TextView text)
{
    std::vector<Text> sentences;
    // A U+0000 ends the text.
    text = text.substr(0, FindUnit(text, u'\0'));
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

SentenceList::Piece SentenceList::PieceAt(int index) const
{
    if (index < 0 || index >= Count()) {
        throw ListIndexError(index);
    }
    const Place& place = m_places[static_cast<std::size_t>(index)];
    return {m_view.substr(place.offset, place.Length()), place.IsRewritten()};
}

Text SentenceList::Get(int index) const
{
    Text sentence;
    AppendTo(sentence, index);
    return sentence;
}

void SentenceList::AppendTo(Text& out, int index) const
{
    const Piece piece = PieceAt(index);
    if (piece.rewritten) {
        AppendRewritten(out, piece.text);
    } else {
        out.append(piece.text);
    }
}

std::size_t SentenceList::LengthOf(int index) const
{
    const Piece piece = PieceAt(index);
    return piece.rewritten ? RewrittenLength(piece.text) : piece.text.size();
}

SentenceList& SentenceList::operator=(SentenceList&& other) noexcept
{
    m_text = std::move(other.m_text);
    m_owned = other.m_owned;
    // A short owned text lives inside the object, so the view is taken anew.
    m_view = m_owned ? TextView(m_text) : other.m_view;
    m_places = std::move(other.m_places);
    other.m_view = other.m_text;
    return *this;
}

void SentenceList::Split()
{
    // A U+0000 ends the text; a piece ends after a terminator, or at the text's end: the
    // places are reserved once.
    const TerminatorCount count = CountTerminators(m_view);
    m_places.reserve(count.terminators + 1);
    ForEachSentence(m_view.substr(0, count.size),
                    [this](std::size_t at, std::size_t length, bool asItStands) {
                        m_places.push_back({static_cast<std::uint32_t>(at),
                                            static_cast<std::uint32_t>(length) |
                                                (asItStands ? 0 : Place::Rewritten)});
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
