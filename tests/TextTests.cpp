// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/DrawPool.h"
#include "engine/Random.h"
#include "engine/SentenceSplitter.h"
#include "engine/StringList.h"
#include "engine/Text.h"
#include "engine/Utf.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(Trim, RemovesControlsAndSpacesOnlyAtTheEnds)
{
    const struct
    {
        const char* name;
        Text input;
        Text expected;
    } cases[] = {
        {"empty", u"", u""},
        {"blanks only", u" \t\r\n\x01\x1F ", u""},
        {"inner blanks stay", u"  a \t b  ", u"a \t b"},
        {"no-break space stays", u"\u00A0a\u00A0", u"\u00A0a\u00A0"},
        {"U+0000 counts as blank", Text(u"\0a\0", 3), u"a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the ends are stripped of spaces and of controls U+0000 to U+001F; U+00A0 counts as
        // text.
        EXPECT_EQ(Trim(c.input), c.expected);
    }
}

TEST(ReplaceAll, LeftmostNonOverlappingWithoutRescanning)
{
    const struct
    {
        const char* name;
        Text subject, pattern, replacement, expected;
    } cases[] = {
        {"every occurrence", u"a-b-c", u"-", u"+", u"a+b+c"},
        {"non-overlapping from the left", u"aaaaa", u"aa", u"b", u"bba"},
        {"inserted text is not rescanned", u"ab", u"a", u"aa", u"aab"},
        {"replacement forming the pattern with what follows", u"xaab", u"ab", u"a", u"xaa"},
        {"case-sensitive", u"Аа", u"а", u"б", u"Аб"},
        {"empty pattern changes nothing", u"abc", u"", u"x", u"abc"},
        {"empty subject changes nothing", u"", u"a", u"x", u""},
        {"deletion", u"a**b**", u"**", u"", u"ab"},
        {"same length, written in place", u"****, ****", u"****", u"Вася", u"Вася, Вася"},
        {"same length, not rescanned", u"aaab", u"ab", u"ba", u"aaba"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In "aaaaa" with "aa", matches at 0 and 2 are replaced and the scan resumes at 4, leaving
        // "bba"; in "xaab" the "ab" at 2 becomes "a", and "xaa" is not searched again.
        EXPECT_EQ(ReplaceAll(c.subject, c.pattern, c.replacement), c.expected);
        Text inPlace = c.subject;
        ReplaceAllInPlace(inPlace, c.pattern, c.replacement);
        // The in-place form must give the same result for every row, same-length replacements
        // included.
        EXPECT_EQ(inPlace, c.expected);
    }
}

// Whole, in pieces cut at every place (a CR LF among them), and copy-free where nothing
// changes, the rule is the same.
TEST(NormaliseLineBreaks, MakesEveryBreakCrLf)
{
    const struct
    {
        const char* name;
        Text input, expected;
        char16_t separator = u'\n';
    } cases[] = {
        {"CR LF stays", u"a\r\nb", u"a\r\nb"},
        {"lone CR", u"a\rb\r", u"a\r\nb\r\n"},
        {"lone LF", u"\na\nb", u"\r\na\r\nb"},
        {"LF CR is two breaks", u"a\n\rb", u"a\r\n\r\nb"},
        {"CR CR LF", u"\r\r\n", u"\r\n\r\n"},
        {"other code units copied", Text(u"\0\x2029\t", 3), Text(u"\0\x2029\t", 3)},
        {"the document's paragraph separator", u"a\u2029b\r\u2029", u"a\r\nb\r\n\r\n", u'\u2029'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NormaliseLineBreaks(c.input, c.separator), c.expected);
        if (c.separator == u'\n') {
            // The rvalue overload is checked only with the default separator.
            EXPECT_EQ(NormaliseLineBreaks(Text(c.input)), c.expected);
        }
        // Every cut from 0 to the full length, so a CR closing the first piece and the LF opening
        // the second must still make a single break.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            Text pieces;
            const auto append = [&pieces](TextView part) { pieces.append(part); };
            LineBreakNormaliser normaliser(c.separator);
            normaliser.Put(TextView(c.input).substr(0, cut), append);
            normaliser.Put(TextView(c.input).substr(cut), append);
            normaliser.Finish(append);
            EXPECT_EQ(pieces, c.expected) << "cut at " << cut;
        }
    }
    const Text crLfOnly = u"Первая строка.\r\nВторая строка.\r\n"; // beyond the inline buffer
    Text moved = crLfOnly;
    const char16_t* units = moved.data();
    const Text normal = NormaliseLineBreaks(std::move(moved));
    EXPECT_EQ(normal, crLfOnly);
    // An equal data pointer shows the moved buffer came back without copying, since the input
    // already has only CR LF.
    EXPECT_EQ(normal.data(), units) << "copied";
}

TEST(StringList, SetTextFollowsTheLineRule)
{
    const struct
    {
        const char* name;
        Text text;
        std::vector<Text> lines;
    } cases[] = {
        {"empty text has no lines", u"", {}},
        {"CR LF, lone CR and lone LF", u"a\r\nb\rc\nd", {u"a", u"b", u"c", u"d"}},
        {"LF CR is two breaks", u"a\n\rb", {u"a", u"", u"b"}},
        {"final break adds no line", u"a\r\n", {u"a"}},
        {"final blank line stays", u"a\r\n\r\n", {u"a", u""}},
        {"a lone break is one empty line", u"\r", {u""}},
        {"nothing is trimmed", u" a \r\n\t", {u" a ", u"\t"}},
        {"U+0000 ends the text", Text(u"a\nb\0c\nd", 7), {u"a", u"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringList list;
        list.SetText(c.text);
        EXPECT_EQ(list.Items(), c.lines);
    }
}

TEST(StringList, TextIsEveryItemFollowedByCrLf)
{
    EXPECT_EQ(StringList().GetText(), u"");
    // Every item, the last included, gets CR LF, so an empty last item still adds one.
    EXPECT_EQ(StringList({u"Вася", u""}).GetText(), u"Вася\r\n\r\n");
}

TEST(StringList, IndexOutsideTheListIsAnError)
{
    StringList list({u"a", u"b"});
    EXPECT_EQ(list.Get(1), u"b");
    const auto expectError = [](auto&& call, const char* text) {
        try {
            call();
            // Reached only when no ListIndexError was thrown; the message names the bad index,
            // negative ones included.
            ADD_FAILURE() << "no error for " << text;
        } catch (const ListIndexError& error) {
            EXPECT_STREQ(error.what(), text);
        }
    };
    expectError([&] { list.Get(2); }, "List index out of bounds (2)");
    expectError([&] { list.Set(-1, u"x"); }, "List index out of bounds (-1)");
    expectError([&] { StringList().Delete(0); }, "List index out of bounds (0)");
    list.Delete(0);
    list.Add(u"c");
    list.Set(0, u"B");
    EXPECT_EQ(list.Items(), (std::vector<Text>{u"B", u"c"}));
}

TEST(RandomBelow, IsTheLinearCongruentialGenerator)
{
    // From state 1 the state becomes 134775814 and from 0 it becomes 1, so each step is state ×
    // 134775813 + 1 modulo 2^32, and the result is bound × new state >> 32.
    SetRandomState(1);
    EXPECT_EQ(RandomBelow(100), 3u); // state 134775814, 100 × 134775814 >> 32
    EXPECT_EQ(RandomState(), 134775814u);

    SetRandomState(0xFFFFFFFFu); // wraps to 4160191484
    // 10 × 4160191484 >> 32 is 9, since 4160191484 is 2^32 − 134775812.
    EXPECT_EQ(RandomBelow(10), 9u);
    EXPECT_EQ(RandomState(), 4160191484u);

    SetRandomState(0);
    // A bound of 0 gives 0 yet still advances the state.
    EXPECT_EQ(RandomBelow(0), 0u);
    EXPECT_EQ(RandomState(), 1u);
}

TEST(RandomBelow, StaysBelowItsBound)
{
    SetRandomState(12345);
    // 0xFFFFFFFF checks the largest bound, where the product needs all 64 bits.
    for (std::uint32_t n : {1u, 2u, 5u, 10u, 1000u, 0xFFFFFFFFu}) {
        for (int i = 0; i < 1000; ++i) {
            ASSERT_LT(RandomBelow(n), n);
        }
    }
}

TEST(Utf, RoundTripsAndRejectsMalformedUtf8)
{
    const Text text = u"Вася \U0001F600 a";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    // A lone surrogate is encoded as U+FFFD, EF BF BD, instead of failing.
    EXPECT_EQ(ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
    for (const char* bad :
         {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xD0", "\xF8\x88"}) {
        SCOPED_TRACE(bad);
        // Each sample breaks a UTF-8 rule, and FromUtf8 must throw instead of substituting.
        EXPECT_THROW(FromUtf8(bad), InvalidUtf8);
    }
}

TEST(DrawPool, TakesAsDeletingFromAStringListWould)
{
    std::vector<Text> items;
    for (int i = 0; i < 37; ++i) {
        // Letters cycle every 32 items and digits every 10, so pairs repeat only every 160 items
        // and all 37 are distinct.
        items.push_back(Text(1, static_cast<char16_t>(u'а' + i % 32)) +
                        Text(1, static_cast<char16_t>(u'0' + i % 10)));
    }
    StringList list(items);
    DrawPool pool{StringList(items)};
    // Draw from the front, the back and the middle in turn, until both are empty.
    for (int draw = 0; !list.Empty(); ++draw) {
        SCOPED_TRACE(draw);
        // Draws cycle front, back, middle; the middle is Count / 2, e.g. 17 on draw 2 with 35
        // items left.
        const int index = draw % 3 == 0 ? 0 : (draw % 3 == 1 ? list.Count() - 1 : list.Count() / 2);
        ASSERT_EQ(pool.Count(), list.Count());
        // Get at Count / 3 reads without removing and is checked against the list before each
        // take.
        EXPECT_EQ(pool.Get(list.Count() / 3), list.Get(list.Count() / 3));
        EXPECT_EQ(pool.Take(index), list.Get(index));
        list.Delete(index);
        // The remaining items must match the list after every draw, order included.
        EXPECT_EQ(pool.Remaining().Items(), list.Items());
    }
    EXPECT_TRUE(pool.Empty());
    // An empty pool refuses Take(0) with the list's own message; the inner catch checks it and
    // rethrows for EXPECT_THROW.
    EXPECT_THROW(
        {
            try {
                pool.Take(0);
            } catch (const ListIndexError& error) {
                EXPECT_STREQ(error.what(), "List index out of bounds (0)");
                throw;
            }
        },
        ListIndexError);
}

TEST(DrawPool, KeepsTheSentencesOfATextAsSplitSentencesCutsThem)
{
    // As they stand, rewritten, and a text short enough to live inside its string object.
    for (const Text& text :
         {Text(u"Раз. Два  три!\r\nЧетыре?\r\nПять\r\nшесть. Семь"), Text(u"Да.")}) {
        SCOPED_TRACE(::testing::PrintToString(text));
        DrawPool made(text);
        // A moved pool reads its own copy of the text.
        const DrawPool pool = std::move(made);
        // SplitSentences of the same text is the reference for which sentences the pool holds.
        EXPECT_EQ(pool.Remaining().Items(), SplitSentences(text).Items());
    }
}
