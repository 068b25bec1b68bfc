// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// SplitSentences on any text: the sentences the plain steps give, and the invariants of
// every one.

#include "FuzzInput.h"
#include "PlainRules.h"
#include "engine/SentenceSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const engine::Text text = input.RestAsUtf16();
    const engine::StringList sentences = engine::SplitSentences(text);
    FUZZ_CHECK(sentences.Items() == plain::SplitSentences(text));
    std::size_t terminators = 0;
    for (const char16_t c : text) {
        terminators += c == u'.' || c == u'!' || c == u'?';
    }
    FUZZ_CHECK(static_cast<std::size_t>(sentences.Count()) <= terminators + 1);
    // The sentences kept inside their text read the same.
    const engine::SentenceList kept = engine::SplitSentenceList(text);
    FUZZ_CHECK(kept.Count() == sentences.Count());
    for (int i = 0; i < kept.Count(); ++i) {
        FUZZ_CHECK(kept.Get(i) == sentences.Get(i));
    }
    for (const engine::Text& sentence : sentences.Items()) {
        FUZZ_CHECK(!sentence.empty());
        FUZZ_CHECK(sentence.front() > u' ' && sentence.back() > u' ');
        FUZZ_CHECK(sentence.find_first_of(u"\r\n") == engine::Text::npos);
        FUZZ_CHECK(sentence != u"." && sentence != u"!" && sentence != u"?");
        FUZZ_CHECK(sentence.find(u'\0') == engine::Text::npos ||
                   text.find(u'\0') != engine::Text::npos);
        // A terminator ends its sentence: none stands before the last code unit.
        const auto cut = sentence.find_first_of(u".!?");
        FUZZ_CHECK(cut == engine::Text::npos || cut == sentence.size() - 1);
    }
    return 0;
}
