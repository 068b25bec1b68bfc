// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The engine's quick passes against its rules written out plainly, over tables of tricky
// texts and over many texts drawn from small alphabets.

#include "PlainRules.h"
#include "engine/Random.h"
#include "engine/ReplyEngine.h"
#include "engine/SentenceSplitter.h"

#include <gtest/gtest.h>

#include <random>

using namespace engine;

namespace {

// A text of up to maxSize code units drawn from alphabet.
Text Drawn(std::mt19937& random, const Text& alphabet, std::size_t maxSize)
{
    // The length is drawn from 0 to maxSize inclusive, so empty texts occur too; the alphabet must
    // not be empty, as alphabet.size() - 1 would wrap round.
    Text text(std::uniform_int_distribution<std::size_t>(0, maxSize)(random), u' ');
    for (char16_t& c : text) {
        c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    }
    return text;
}

// Copies a SentenceList out through Count and Get so that it can be compared with the plain vector
// of sentences.
std::vector<Text> Read(const SentenceList& list)
{
    std::vector<Text> sentences;
    for (int i = 0; i < list.Count(); ++i) {
        sentences.emplace_back(list.Get(i));
    }
    return sentences;
}

void ExpectSplitAsPlain(const Text& text)
{
    // The plain steps run once, and each of the three engine splitters must give that same vector.
    const std::vector<Text> expected = plain::SplitSentences(text);
    EXPECT_EQ(SplitSentences(text).Items(), expected);
    EXPECT_EQ(Read(SplitSentenceList(text)), expected);
    EXPECT_EQ(Read(SplitLentSentenceList(text)), expected);
}

} // namespace

TEST(PlainRules, SplitSentencesInOnePassCutsAsThePlainSteps)
{
    // "A run of 35 spaces" traces the four plain passes: runs of four leave 8 + 3 = 11 spaces,
    // runs of three leave 3 + 2 = 5, the first pair pass leaves 2 + 1 = 3 and the second leaves 2,
    // so the sentence keeps a double space; 17 spaces, a break and 17 more join to the same 35.
    const struct
    {
        const char* name;
        Text text;
    } cases[] = {
        {"a sentence as it stands", u"Раз два."},
        {"two spaces inside", u"Раз  два."},
        {"spaces around a tab", u"a \t b."},
        {"spaces either side of a tab pair up", u"a  \t  b."},
        {"a line break inside", u"Раз\r\nдва."},
        {"a space before a line break", u"Раз \r\nдва."},
        {"LF then CR is two breaks", u"a\n\rb"},
        {"CR at the very end", u"a. b\r"},
        {"a lone terminator between spaces", u"a . b"},
        {"a terminator after a line break", u"a\r\n. b"},
        {"control units at the ends", u"\x01"
                                      u"a\x02. \x03"},
        {"U+0000 inside a sentence", Text(u"ab\0cd. e", 8)},
        {"a run of 35 spaces", u"a" + Text(35, u' ') + u"b"},
        {"a run of 35 made of spaces and breaks",
         u"a" + Text(17, u' ') + u"\r\n" + Text(17, u' ') + u"b"},
        {"no-break spaces", u"\u00A0a\u00A0\u00A0."},
        {"only blanks", u" \r\n\t "},
    };
    // SCOPED_TRACE names the case, so a failed expectation reports which text caused it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSplitAsPlain(c.text);
    }
    // A fixed seed draws the same 3000 texts on every run, so a failure can be repeated.
    std::mt19937 random(1);
    // Units above U+7FFF too, and texts long enough to be read in runs of 64 and a rest.
    const Text alphabet = u"aб  \t\r\n.!?\x01\u00A0\uFF0E\uFFFF";
    for (int i = 0; i < 3000; ++i) {
        // Even rounds give texts of up to 60 units and odd rounds texts of up to 300.
        const Text text = Drawn(random, alphabet, i % 2 == 0 ? 60 : 300);
        SCOPED_TRACE(::testing::PrintToString(text));
        ExpectSplitAsPlain(text);
    }
}

namespace {

// A moved text that breaks its lines with CR LF alone comes back as it is, without a copy;
// any other is normalised.
void ExpectNormalisedAsPlain(const Text& text)
{
    const Text expected = plain::NormaliseLineBreaks(text);
    Text moved = text;
    // The buffer's address is taken before the move, so the result can be checked to hold that
    // same buffer when nothing needed rewriting.
    const char16_t* before = moved.data();
    const Text normalised = NormaliseLineBreaks(std::move(moved));
    EXPECT_EQ(normalised, expected);
    // Short texts live inside the string object and move by copying.
    if (expected == text && text.size() > 15) {
        EXPECT_EQ(normalised.data(), before) << "handed back without a copy";
    }
}

} // namespace

TEST(PlainRules, NormaliseLineBreaksHandsBackOnlyATextWithCrLfAlone)
{
    // The texts of 16 units or more pass the size check, and among them only
    // "1234567\r\n89abcdefgh" breaks its lines with CR LF alone, so it alone must come back in the
    // same buffer.
    const Text texts[] = {
        u"a\r\nb",
        u"a\rb",
        u"a\nb",
        u"a\n\rb",
        u"a\r\r\nb",
        u"",
        u"a\r",
        u"1234567\r\n89abcdefgh",
        u"1234567\rxyzabcdefgh",
        u"1234567\r\r\nabcdefgh",
        u"12345678\r\n\nabcdefg",
        u"abcdefghijklmnop\r",
    };
    for (const Text& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        ExpectNormalisedAsPlain(text);
    }
    std::mt19937 random(3);
    // The seed differs from the other tests, so these texts are not a replay of theirs.
    for (int i = 0; i < 3000; ++i) {
        // Dense breaks, and sparse ones in longer texts with runs that have none.
        const Text text = i % 2 == 0 ? Drawn(random, u"abc\r\n\r\n", 60)
                                     : Drawn(random, u"abcdefghijklmnopqrstuvwxyz\r\n", 200);
        SCOPED_TRACE(::testing::PrintToString(text));
        ExpectNormalisedAsPlain(text);
    }
}

TEST(PlainRules, SubstituteNameInOneScanGivesWhatTheFourPassesGive)
{
    const struct
    {
        const char* name;
        Text mask;
        Text nameText;
    } names[] = {
        {"the usual mask and name", u"****", u"Вася"},
        {"an empty name", u"****", u""},
        {"a name that holds the mask", u"**", u"a**"},
        {"a name that holds a unit of the mask", u"ab", u"xa"},
        {"a name of the mask itself", u"*", u"*"},
        {"a mask with a comma", u",*", u"Вася"},
        {"a mask with a space", u" *", u"Вася"},
        {"a mask with a space and an empty name", u" q", u""},
        {"a mask with a comma and an empty name", u"q,", u""},
        {"a mask of a comma", u",", u"x"},
        {"an empty mask", u"", u"Вася"},
        {"a name with commas and spaces", u"**", u", x,"},
        {"a name as long as the mask", u"****", u"Петя"},
        {"a mask whose places overlap", u"aa", u"b"},
    };
    // The texts place masks beside commas and spaces, inside longer runs of mask units and with
    // overlapping places, such as "aaa" for the mask "aa".
    const Text texts[] = {
        u"Слышь, ****, иди.",     u"****",           u"x, **, y",        u"а, б",
        u"****, ****,****, ****", u"*****, ******,", u", ab, abab,b",    u"aaa, aaaa,aa",
        u", *, ,*, , *",          u"ab**ab,**, ab",  u",  qq, qq,, q,,", u"",
    };
    for (const auto& n : names) {
        for (const Text& text : texts) {
            SCOPED_TRACE(std::string(n.name) + ": " + ::testing::PrintToString(text));
            EXPECT_EQ(SubstituteName(text, n.mask, n.nameText),
                      plain::SubstituteName(text, n.mask, n.nameText));
        }
    }
    // Masks, names and texts are all drawn from the same five units, so masks often meet names,
    // commas and spaces that hold their own units.
    std::mt19937 random(2);
    const Text alphabet = u"*ab, ";
    for (int i = 0; i < 5000; ++i) {
        // The mask may be empty; the plain passes then still rewrite ", ,", ", " and ",", and only
        // the last pass leaves the text as it is.
        const Text mask = Drawn(random, alphabet, 3);
        const Text nameText = Drawn(random, alphabet, 3);
        const Text text = Drawn(random, alphabet, 40);
        SCOPED_TRACE(::testing::PrintToString(mask) + " → " + ::testing::PrintToString(nameText) +
                     " in " + ::testing::PrintToString(text));
        EXPECT_EQ(SubstituteName(text, mask, nameText),
                  plain::SubstituteName(text, mask, nameText));
    }
}

TEST(PlainRules, ComposeReplyDrawsAndWritesAsThePlainSteps)
{
    // The critique holds the mask twice, a double space, CR LF breaks, a blank line and
    // "Девять...", whose last two dots split off as lone terminators that are dropped.
    const Text critique = u"Раз, ****. Два  три!\r\nЧетыре? Пять. Шесть, семь. Восемь.\r\n\r\n"
                          u"Девять... Десять! Одиннадцать. Двенадцать, ****, тринадцать.";
    const struct
    {
        const char* name;
        Text arguments;
        Text additions;
    } texts[] = {
        {"a pool that runs dry many times", u"А ты, ****, кто? Сам такой.", u"Хо."},
        {"equal arguments", u"Ну. Ну. Ну-ну.", u""},
        {"a single argument", u"Ну-ну.", u"Ха. Хо. Хи."},
        {"arguments that are rewritten", u"Ну\r\nда. Ну  нет.\r\nАга!", u"Хо\r\nхо."},
    };
    for (const auto& t : texts) {
        // The four low bits of options switch the four flags, so all 16 combinations are run.
        for (int options = 0; options < 16; ++options) {
            // Three seeds are used, including the largest 32-bit value.
            for (const std::uint32_t seed : {1u, 77u, 4294967295u}) {
                SCOPED_TRACE(std::string(t.name) + ", options " + std::to_string(options) +
                             ", seed " + std::to_string(seed));
                PlainInputs inputs;
                inputs.critique = critique;
                inputs.arguments = t.arguments;
                inputs.additions = t.additions;
                inputs.highlightQuotes = (options & 1) != 0;
                inputs.answerAll = (options & 2) != 0;
                inputs.briefQuotes = (options & 4) != 0;
                inputs.briefAnswers = (options & 8) != 0;
                // Every third combination runs with an empty opponent name, which also gives a
                // bare [quote] tag.
                inputs.opponentName = options % 3 == 0 ? u"" : u"Вася";
                // The initialiser is positional, so its order must follow the fields of
                // plain::Options, with the mask taken from the engine inputs.
                plain::Options plainOptions{inputs.highlightQuotes, inputs.answerAll,
                                            inputs.briefQuotes,     inputs.briefAnswers,
                                            inputs.nameMask,        inputs.opponentName};
                // Both compositions start from the same seed, so each draw must fall in the same
                // place for the replies to match.
                SetRandomState(seed);
                const auto expected =
                    plain::ComposeReply(critique, t.arguments, t.additions, plainOptions);
                // The state after the plain run shows how many draws it made; the engine must
                // leave the state at the same value.
                const std::uint32_t after = RandomState();
                SetRandomState(seed);
                // The callback ignores whatever text it is given.
                ReplyEngine replyEngine(inputs, [](const Text&) {});
                // Two replies in a row: the pools start afresh with each.
                EXPECT_EQ(replyEngine.ComposeReply(), expected);
                EXPECT_EQ(RandomState(), after) << "as many draws";
                const auto again = replyEngine.ComposeReply();
                // The engine's second reply began where the first left the state, which the check
                // above holds to be after; resetting to after lets the plain steps replay that
                // second reply over fresh pools.
                SetRandomState(after);
                EXPECT_EQ(again,
                          plain::ComposeReply(critique, t.arguments, t.additions, plainOptions));
            }
        }
    }
}
