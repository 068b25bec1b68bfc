// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The sample texts a new user starts with, through the program's own reader and splitter:
// every retort and tail phrase is one sentence, and the post's sentences are quoted as they
// stand in it.

#include "engine/SentenceSplitter.h"
#include "engine/Utf.h"
#include "storage/TextFile.h"

#include <gtest/gtest.h>

namespace {

std::string Utf8(const engine::Text& text)
{
    return engine::ToUtf8(text);
}

} // namespace

TEST(Samples, EveryRetortAndTailPhraseIsOneSentence)
{
    for (const char* name : {"Arguments.txt", "Additions.txt"}) {
        SCOPED_TRACE(name);
        const engine::Text text = storage::ReadTextFile(std::string(KOLKOMET_EXAMPLES "/") + name);
        engine::StringList lines;
        lines.SetText(text);
        ASSERT_GT(lines.Count(), 0);
        for (const engine::Text& line : lines.Items()) {
            const engine::StringList sentences = engine::SplitSentences(line);
            EXPECT_TRUE(sentences.Count() == 1 && sentences.Get(0) == line)
                << "«" << Utf8(line) << "» is cut into " << sentences.Count() << ": «"
                << Utf8(sentences.GetText()) << "»"; // each sentence ends in CR LF
        }
        EXPECT_EQ(engine::SplitSentences(text).Count(), lines.Count());
    }
}

TEST(Samples, ThePostsSentencesAreQuotedAsTheyStand)
{
    // The sentences, one space between them, give the post back: no "..." or "?!" that a
    // quote would shorten.
    const engine::Text post = storage::ReadTextFile(KOLKOMET_EXAMPLES "/Text.txt");
    engine::Text flowing;
    for (const char16_t unit : post) {
        const bool space = unit == u' ' || unit == u'\r' || unit == u'\n';
        if (!space) {
            flowing += unit;
        } else if (!flowing.empty() && flowing.back() != u' ') {
            flowing += u' ';
        }
    }
    const engine::Text trimmed = engine::Trim(flowing);
    const engine::StringList sentences = engine::SplitSentences(post);
    ASSERT_GT(sentences.Count(), 1);
    engine::Text joined;
    for (const engine::Text& sentence : sentences.Items()) {
        joined += (joined.empty() ? u"" : u" ") + sentence;
    }
    EXPECT_TRUE(joined == trimmed)
        << "the post «" << Utf8(trimmed) << "» is quoted as «" << Utf8(joined) << "»";
}
