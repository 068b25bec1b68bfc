// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/SentenceSplitter.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// «a», count spaces, «b».
Text SpacedAB(std::size_t count)
{
    // For count 5 this gives a, five spaces, b; the cases use it for runs too long to type.
    Text text = u"a";
    text.append(count, u' ');
    text.push_back(u'b');
    return text;
}

} // namespace

TEST(SplitSentences, CutsAfterTerminatorsAndCleansThePieces)
{
    // The expected pieces show the splitter's rules: a run of terminators keeps only its first, so
    // «Да?..» gives «Да?»; runs of up to 34 spaces and any line break become one space, while runs
    // of 35 or 64 come out as two; tabs and no-break spaces stay; U+0000 ends the text.
    const struct
    {
        const char* name;
        Text text;
        std::vector<Text> sentences;
    } cases[] = {
        {"empty text", u"", {}},
        {"blanks and breaks only", u" \t\r\n \r\n", {}},
        {"terminators only", u"!!!", {}},
        {"spaced terminators", u". . .", {}},
        {"a run of terminators keeps its first",
         u"Привет... Как дела?! Ну.",
         {u"Привет.", u"Как дела?", u"Ну."}},
        {"question then dots", u"Да?.. Нет", {u"Да?", u"Нет"}},
        {"exclamation then question", u"Так!?", {u"Так!"}},
        {"terminator inside a number cuts", u"3.14 это пи", {u"3.", u"14 это пи"}},
        {"no terminator gives one sentence", SpacedAB(5), {u"a b"}},
        {"run of 34 spaces ends as one", SpacedAB(34), {u"a b"}},
        {"run of 35 spaces keeps two", SpacedAB(35), {u"a  b"}},
        {"run of 64 spaces keeps two", SpacedAB(64), {u"a  b"}},
        {"tab stays inside, space before the period stays", u"a\tb  .  c", {u"a\tb .", u"c"}},
        {"line breaks join lines",
         u"Первая строка\r\nвторая строка. Третья!\r\n\r\nЧетвёртая?",
         {u"Первая строка вторая строка.", u"Третья!", u"Четвёртая?"}},
        {"lone CR and lone LF join lines too", u"а\rб\nв.", {u"а б в."}},
        {"blanks at both ends of a piece go",
         u" \t a. \x01"
         u"b ",
         {u"a.", u"b"}},
        {"U+0000 ends the text", Text(u"Раз. Два\0. Три.", 15), {u"Раз.", u"Два"}},
        {"no-break space is not collapsed or trimmed",
         u"\u00A0a\u00A0\u00A0.",
         {u"\u00A0a\u00A0\u00A0."}},
        {"a lone LF keeps the length but not the text", u"a\nb. c\n d.", {u"a b.", u"c d."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Items gives the pieces as a vector of Text, so the whole list is compared at once.
        EXPECT_EQ(SplitSentences(c.text).Items(), c.sentences);
        // The list kept inside the text reads the same sentences.
        const SentenceList list = SplitSentenceList(c.text);
        std::vector<Text> read;
        for (int i = 0; i < list.Count(); ++i) {
            read.emplace_back(list.Get(i));
        }
        EXPECT_EQ(read, c.sentences);
    }
}
