// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/Text.h"

#include "engine/HugePages.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace engine {

TextView TrimView(TextView text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] <= u' ') {
        ++begin;
    }
    while (end > begin && text[end - 1] <= u' ') {
        --end;
    }
    return text.substr(begin, end - begin);
}

Text Trim(TextView text)
{
    return Text(TrimView(text));
}

void TrimInPlace(Text& text)
{
    const TextView trimmed = TrimView(text);
    const auto begin = static_cast<std::size_t>(trimmed.data() - text.data());
    text.resize(begin + trimmed.size());
    text.erase(0, begin);
}

std::size_t FindText(TextView text, TextView pattern, std::size_t from)
{
    if constexpr (std::endian::native != std::endian::little) {
        return text.find(pattern, from);
    }
    if (pattern.empty() || pattern.size() > text.size()) {
        return text.find(pattern, from);
    }
    // memchr finds the low byte of the first code unit; a hit in a high byte, or of another
    // unit with that low byte, goes on from the next unit.
    const char16_t lead = pattern.front();
    const auto low = static_cast<unsigned char>(lead & 0xFF);
    const std::size_t lastStart = text.size() - pattern.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = from; at <= lastStart;) {
        const void* hit = std::memchr(bytes + 2 * at, low, 2 * (lastStart - at + 1));
        if (hit == nullptr) {
            return TextView::npos;
        }
        const auto offset =
            static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
        at = offset / 2;
        if (offset % 2 == 0 && text[at] == lead && text.substr(at, pattern.size()) == pattern) {
            return at;
        }
        ++at;
    }
    return TextView::npos;
}

std::size_t FindUnit(TextView text, char16_t unit, std::size_t from)
{
    std::size_t k = from;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    for (; k + 8 <= text.size(); k += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + k));
        if (const auto hits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, wanted)))) {
            // Two mask bits a code unit.
            return k + static_cast<std::size_t>(std::countr_zero(hits)) / 2;
        }
    }
#endif
    for (; k < text.size(); ++k) {
        if (text[k] == unit) {
            return k;
        }
    }
    return TextView::npos;
}

Text ReplaceAll(TextView subject, TextView pattern, TextView replacement)
{
    Text result;
    if (pattern.empty()) {
        return Text(subject);
    }
    std::size_t from = 0;
    for (auto at = FindText(subject, pattern); at != TextView::npos;
         at = FindText(subject, pattern, from)) {
        if (result.empty()) {
            result.reserve(subject.size());
        }
        result.append(subject.substr(from, at - from));
        result.append(replacement);
        from = at + pattern.size();
    }
    if (from == 0) {
        return Text(subject);
    }
    result.append(subject.substr(from));
    return result;
}

void ReplaceAllInPlace(Text& subject, TextView pattern, TextView replacement)
{
    if (pattern.empty()) {
        return;
    }
    const TextView whole = subject;
    std::size_t at = FindText(whole, pattern);
    if (at == TextView::npos) {
        return;
    }
    if (pattern.size() == replacement.size()) {
        for (; at != TextView::npos; at = FindText(whole, pattern, at + pattern.size())) {
            std::copy(replacement.begin(), replacement.end(),
                      subject.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return;
    }
    subject = ReplaceAll(subject, pattern, replacement);
}

Text NormaliseLineBreaks(TextView text, char16_t separator)
{
    Text result;
    result.reserve(text.size() + text.size() / 16);
    AdviseHugePages(result.data(), result.capacity() * sizeof(char16_t));
    LineBreakNormaliser normaliser(separator);
    const auto append = [&result](TextView part) { result.append(part); };
    normaliser.Put(text, append);
    normaliser.Finish(append);
    return result;
}

namespace {

// Whether every line break of text is CR LF: every CR has an LF after it, and every LF a CR
// before it. Eight code units at a time where the processor compares them so.
bool BreaksAreCrLf(TextView text)
{
    std::size_t k = 0;
    bool crBefore = false;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i lf = _mm_set1_epi16(u'\n');
    for (; k + 8 <= text.size(); k += 8) {
        // Most runs of sixteen units have no break at all: one test passes them.
        if (!crBefore && k + 16 <= text.size()) {
            const auto* units = reinterpret_cast<const __m128i*>(text.data() + k);
            const __m128i a = _mm_loadu_si128(units);
            const __m128i b = _mm_loadu_si128(units + 1);
            const __m128i breaks =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(a, lf)),
                             _mm_or_si128(_mm_cmpeq_epi16(b, cr), _mm_cmpeq_epi16(b, lf)));
            if (_mm_movemask_epi8(breaks) == 0) {
                k += 8; // and eight more with the loop's step
                continue;
            }
        }
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + k));
        const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, cr)));
        const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, lf)));
        // Two mask bits a code unit: the LFs stand one unit after the CRs.
        if (lfs != (((crs << 2) | (crBefore ? 3u : 0u)) & 0xFFFFu)) {
            return false;
        }
        crBefore = (crs >> 14) != 0;
    }
#endif
    for (; k < text.size(); ++k) {
        if ((text[k] == u'\n') != crBefore) {
            return false;
        }
        crBefore = text[k] == u'\r';
    }
    return !crBefore;
}

} // namespace

Text NormaliseLineBreaks(Text&& text)
{
    // Most texts already break their lines with CR LF only; they are handed back as they are.
    if (BreaksAreCrLf(text)) {
        return std::move(text);
    }
    return NormaliseLineBreaks(TextView(text));
}

} // namespace engine
