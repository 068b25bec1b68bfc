// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/Random.h"
#include "engine/ReplyEngine.h"
#include "engine/SentenceSplitter.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

class ReplyEngineTest : public ::testing::Test
{
protected:
    // Declared before `engine`, because members are built in declaration order and the engine is
    // constructed from `inputs`. Several tests change fields here after the engine exists and
    // expect later calls to see the change.
    PlainInputs inputs;
    // Collects every message the engine reports through its callback. Tests check it to prove that
    // a message was shown exactly once, or never.
    std::vector<Text> messages;
    // The callback captures `this` and appends to `messages`. That member is declared above, so it
    // already exists when the engine is built.
    ReplyEngine engine{inputs, [this](const Text& message) { messages.push_back(message); }};

    // Every quote up to the first empty one.
    std::vector<Text> AllQuotes()
    {
        std::vector<Text> quotes;
        // An empty quote ends the loop. Either the sentences are used up or there was nothing to
        // quote.
        for (Text quote = engine.NextQuote(); !quote.empty(); quote = engine.NextQuote()) {
            quotes.push_back(quote);
        }
        return quotes;
    }
};

} // namespace

TEST_F(ReplyEngineTest, AnswerAllWithBriefQuotesQuotesEverySentenceInOrder)
{
    // The separators ". ", "!" and "\r\n" split this critique into three sentences. With
    // `answerAll` and `briefQuotes` set, each sentence becomes its own tagged quote, in order.
    inputs.critique = u"Раз. Два!\r\nТри?";
    inputs.answerAll = true;
    inputs.briefQuotes = true;
    inputs.opponentName = u"Петя";
    EXPECT_EQ(AllQuotes(),
              (std::vector<Text>{u"[quote=Петя]Раз.[/quote]", u"[quote=Петя]Два![/quote]",
                                 u"[quote=Петя]Три?[/quote]"}));
    // Turning off highlighting after the sentences run out still yields an empty quote. The cursor
    // stays past the end and is not reset by a change of inputs.
    inputs.highlightQuotes = false;
    EXPECT_EQ(engine.NextQuote(), u"") << "the cursor only grows";
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReplyEngineTest, QuoteTagsNameTheOpponentExactlyAsTyped)
{
    inputs.critique = u"Раз.";
    inputs.answerAll = true;
    // A name of one space is kept as typed inside the tag. The next line shows that an empty name
    // gives the bare `[quote]` tag with no `=`.
    inputs.opponentName = u" ";
    EXPECT_EQ(engine.NextQuote(), u"[quote= ]Раз.[/quote]");
    EXPECT_EQ(WrapInQuoteTags(u"ты не прав", u""), u"[quote]ты не прав[/quote]");
}

TEST_F(ReplyEngineTest, TheLastTwoSentencesNeverJoinAQuote)
{
    inputs.critique = u"S0. S1. S2. S3. S4.";
    inputs.highlightQuotes = false;
    // Each seed sets the random state before a fresh engine is built, so every run follows its own
    // draw sequence. Across 500 runs, S3 and S4 may only ever be quoted alone.
    for (std::uint32_t seed = 0; seed < 500; ++seed) {
        SCOPED_TRACE(seed);
        SetRandomState(seed);
        ReplyEngine fresh(inputs, [](const Text&) {});
        std::vector<Text> quotes;
        for (Text quote = fresh.NextQuote(); !quote.empty(); quote = fresh.NextQuote()) {
            quotes.push_back(quote);
        }
        for (const Text& quote : quotes) {
            const bool hasLastTwo =
                quote.find(u"S3.") != Text::npos || quote.find(u"S4.") != Text::npos;
            if (hasLastTwo) {
                EXPECT_TRUE(quote == u"S3." || quote == u"S4.") << "joined: " << quote.size();
            }
        }
        // After five sentences are used up, the cursor is 6 for every seed, the same value
        // ReplyForAFixedRandomState expects.
        EXPECT_EQ(fresh.QuoteCursor(), 6);
    }
}

TEST_F(ReplyEngineTest, ASingleSentencePostIsQuotedAtMostOnce)
{
    inputs.critique = u"Один.";
    inputs.highlightQuotes = false;
    // Counts the seeds for which the only sentence was quoted. The two bounds at the end prove the
    // choice is random: neither always taken nor always skipped.
    int quoted = 0;
    for (std::uint32_t seed = 0; seed < 100; ++seed) {
        SetRandomState(seed);
        ReplyEngine fresh(inputs, [](const Text&) {});
        const Text first = fresh.NextQuote();
        EXPECT_TRUE(first.empty() || first == u"Один.");
        quoted += first.empty() ? 0 : 1;
        // Whether or not the sentence was quoted, a second call gives nothing, so one sentence is
        // never offered twice.
        EXPECT_EQ(fresh.NextQuote(), u"");
    }
    EXPECT_GT(quoted, 0);
    EXPECT_LT(quoted, 100);
}

TEST_F(ReplyEngineTest, NothingToQuoteShowsTheMessageAndKeepsTheCursor)
{
    // Only blanks, a line break and dots: no sentence results. The engine then reports the message
    // and leaves the cursor at 0.
    inputs.critique = u" \r\n...";
    EXPECT_EQ(engine.NextQuote(), u"");
    EXPECT_EQ(messages, std::vector<Text>{u"Нет текста для критики"});
    EXPECT_EQ(engine.QuoteCursor(), 0);
}

TEST_F(ReplyEngineTest, ArgumentDrawsFollowTheirOrder)
{
    const struct
    {
        const char* name;
        Text arguments;
        bool briefAnswers;
        std::uint32_t seed;
        Text expected;
        std::vector<Text> left;
    } cases[] = {
        // seed 16: item RandomBelow(2) = 1, second-argument RandomBelow(10) = 3: no second
        {"one item", u"Раз. Два.", false, 16, u"Два.", {u"Раз."}},
        // seed 17: item 1, then 1 < 3, then RandomBelow(1) = 0: the other item joins
        {"two items in draw order", u"Раз. Два.", false, 17, u"Два. Раз.", {}},
        {"brief answers never join", u"Раз. Два.", true, 17, u"Два.", {u"Раз."}},
        // seed 5: item 0, then 1 < 3, then item 0 again, equal to the argument: stays
        {"an equal second item stays in the pool", u"Раз. Раз.", false, 5, u"Раз.", {u"Раз."}},
    };
    // Each row builds a fresh engine after seeding. The draws traced in the row comments therefore
    // start from that seed alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inputs.arguments = c.arguments;
        inputs.briefAnswers = c.briefAnswers;
        SetRandomState(c.seed);
        ReplyEngine fresh(inputs, [](const Text&) {});
        EXPECT_EQ(fresh.NextArgument(), c.expected);
        // `Items()` shows what is left in the pool after the draw. A second item that joined the
        // argument is removed; one that stayed is still there.
        EXPECT_EQ(fresh.ArgumentPool().Items(), c.left);
    }
}

TEST_F(ReplyEngineTest, AnExhaustedArgumentPoolComesBackFromTheEditor)
{
    inputs.arguments = u"Раз.";
    // The single argument empties the pool. The next draw refills it from the current
    // `inputs.arguments`, so the edited text is what comes back.
    EXPECT_EQ(engine.NextArgument(), u"Раз.");
    inputs.arguments = u"Два.";
    EXPECT_EQ(engine.NextArgument(), u"Два.");
}

TEST_F(ReplyEngineTest, NoArgumentsAbortsAfterOneMessage)
{
    // With no arguments at all, the draw throws `CommandAborted` after showing exactly one
    // message.
    EXPECT_THROW(engine.NextArgument(), CommandAborted);
    EXPECT_EQ(messages, std::vector<Text>{u"Не загружены хамские аргументы!"});
}

TEST_F(ReplyEngineTest, ArgumentsWithoutASentenceFailWithTheListError)
{
    // Unlike empty arguments, text with no sentence fails with `ListIndexError` for index 0 and
    // shows no message.
    inputs.arguments = u" ... ";
    try {
        engine.NextArgument();
        FAIL() << "no error";
    } catch (const ListIndexError& error) {
        EXPECT_STREQ(error.what(), "List index out of bounds (0)");
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReplyEngineTest, AdditionsAreMostlyEmptyAndNeverAMessage)
{
    inputs.additions = u"Ха. Хо.";
    SetRandomState(1); // RandomBelow(5) = 0: empty, the pool is not even filled
    EXPECT_EQ(engine.NextAddition(), u"");
    EXPECT_TRUE(engine.AdditionPool().Empty());
    SetRandomState(20); // RandomBelow(5) = 3, then item RandomBelow(2) = 1
    EXPECT_EQ(engine.NextAddition(), u"Хо.");
    EXPECT_EQ(engine.AdditionPool().Items(), std::vector<Text>{u"Ха."});

    // For empty or dot-only additions, 50 draws are all empty and none of them reports a message.
    for (const Text& additions : {Text(u""), Text(u"...")}) {
        inputs.additions = additions;
        // A fresh engine per text keeps the pool filled from the earlier "Ха. Хо." out of the way.
        ReplyEngine fresh(inputs, [this](const Text& message) { messages.push_back(message); });
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(fresh.NextAddition(), u"");
        }
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReplyEngineTest, BriefReplyToTwoSentences)
{
    inputs.critique = u"А. Б.";
    inputs.arguments = u"Ну-ну.";
    inputs.answerAll = true;
    inputs.briefQuotes = true;
    inputs.highlightQuotes = false;
    inputs.briefAnswers = true;
    // Reply blocks are joined by a blank line ("\r\n\r\n"). Brief answers end each argument bare.
    // Without them, the next line shows a space after every argument except the last one.
    EXPECT_EQ(engine.ComposeReply(), u"А.\r\n\r\nНу-ну.\r\n\r\nБ.\r\n\r\nНу-ну.");
    inputs.briefAnswers = false;
    EXPECT_EQ(engine.ComposeReply(), u"А.\r\n\r\nНу-ну. \r\n\r\nБ.\r\n\r\nНу-ну.");
}

TEST_F(ReplyEngineTest, ReplyForAFixedRandomState)
{
    inputs.critique = u"Раз. Два. Три. Четыре. Пять.";
    inputs.arguments = u"А. Б. В.";
    inputs.additions = u"Ха. Хо.";
    inputs.opponentName = u"Петя";
    // From state 1 the draws run:
    //  RandomBelow(5) = 0: «Раз.» starts a quote; RandomBelow(2) = 1: «Два.» joins;
    //  RandomBelow(2) = 0: the quote ends. Argument RandomBelow(3) = 0 «А.», RandomBelow(10) = 6;
    //  addition RandomBelow(5) = 1: none.
    //  RandomBelow(5) = 0: «Три.» starts a quote; the cursor is at the limit, no join.
    //  Argument RandomBelow(2) = 0 «Б.», RandomBelow(10) = 4; addition RandomBelow(5) = 0.
    //  RandomBelow(5) = 2: «Четыре.» is skipped; RandomBelow(5) = 0: «Пять.» starts a quote.
    //  Argument RandomBelow(1) = 0 «В.», RandomBelow(10) = 0 with the pool empty: no join;
    //  addition RandomBelow(5) = 1.
    SetRandomState(1);
    EXPECT_EQ(engine.ComposeReply(), u"[quote=Петя]Раз. Два.[/quote]\r\n\r\nА. \r\n\r\n"
                                     u"[quote=Петя]Три.[/quote]\r\n\r\nБ. \r\n\r\n"
                                     u"[quote=Петя]Пять.[/quote]\r\n\r\nВ.");
    // The cursor ends one past the five sentences, and all three arguments were drawn, leaving the
    // pool empty.
    EXPECT_EQ(engine.QuoteCursor(), 6);
    EXPECT_TRUE(engine.ArgumentPool().Empty());
}

TEST_F(ReplyEngineTest, ReplyWithASecondArgumentAndAnAddition)
{
    inputs.critique = u"Раз.";
    inputs.arguments = u"А. Б.";
    inputs.additions = u"Ха.";
    inputs.answerAll = true;
    inputs.nameMask = u"Б";
    inputs.opponentName = u"Петя";
    // From state 1: RandomBelow(5) = 0 (answer all anyway); argument RandomBelow(2) = 1 «Б.»,
    // RandomBelow(10) = 2 < 3, RandomBelow(1) = 0 «А.» joins; addition RandomBelow(5) = 3,
    // RandomBelow(1) = 0 «Ха.». Then the mask «Б» becomes the name.
    SetRandomState(1);
    EXPECT_EQ(engine.ComposeReply(), u"[quote=Петя]Раз.[/quote]\r\n\r\nПетя. А. Ха.");
}

TEST_F(ReplyEngineTest, AReplyEmptiedByTheSubstitutionIsReturned)
{
    inputs.critique = u"А.";
    inputs.arguments = u"Б.";
    inputs.answerAll = true;
    inputs.briefAnswers = true;
    inputs.highlightQuotes = false;
    // The mask matches the whole composed reply and the name is empty. The substitution leaves an
    // empty text, which is still returned as a value, unlike the `nullopt` for a blank critique.
    inputs.nameMask = u"А.\r\n\r\nБ.";
    inputs.opponentName = u"";
    EXPECT_EQ(engine.ComposeReply(), u"");
}

TEST_F(ReplyEngineTest, BlankCritiqueGivesNoReplyButReplacesThePools)
{
    inputs.critique = u" \t\r\n ";
    inputs.arguments = u"Раз. Два.";
    // A blank critique gives no reply at all. Even so, the pools are replaced: no sentences, and
    // the two arguments loaded.
    EXPECT_EQ(engine.ComposeReply(), std::nullopt);
    EXPECT_EQ(messages, std::vector<Text>{u"Нет текста для критики"});
    EXPECT_TRUE(engine.SentencePool().Empty());
    EXPECT_EQ(engine.ArgumentPool().Items(), (std::vector<Text>{u"Раз.", u"Два."}));
}

TEST_F(ReplyEngineTest, NoArgumentsAbandonTheComposition)
{
    inputs.critique = u"Раз. Два.";
    inputs.answerAll = true;
    EXPECT_THROW(engine.ComposeReply(), CommandAborted);
    EXPECT_EQ(messages, std::vector<Text>{u"Не загружены хамские аргументы!"});
    // The cursor is already 1 when the argument draw aborts, so the first sentence was taken
    // before the failure.
    EXPECT_EQ(engine.QuoteCursor(), 1);
}

TEST_F(ReplyEngineTest, EveryPassStartsOverUntilAQuoteIsTaken)
{
    inputs.critique = u"Раз. Два.";
    inputs.arguments = u"А.";
    inputs.briefAnswers = true;
    inputs.highlightQuotes = false;
    // From state 20: RandomBelow(5) = 3, 3 skip both sentences, and so do 3, 3 in the second
    // pass. Third pass: RandomBelow(5) = 1 quotes «Раз.»; argument RandomBelow(1) = 0,
    // RandomBelow(10) = 1 (brief answers: no join); RandomBelow(5) = 1 quotes «Два.»; the
    // pool is refilled, RandomBelow(1) = 0, RandomBelow(10) = 5.
    SetRandomState(20);
    EXPECT_EQ(engine.ComposeReply(), u"Раз.\r\n\r\nА.\r\n\r\nДва.\r\n\r\nА.");
    // Comparing the state after the reply checks the number of draws. One extra or missing draw
    // would change it.
    EXPECT_EQ(RandomState(), 2372718642u) << "ten draws in all";
}

namespace {

// Counts how often the whole arguments text is read.
struct CountingInputs : PlainInputs
{
    // `mutable` because `ArgumentsText` is a const override, yet it must count each call.
    mutable int argumentReads = 0;
    Text ArgumentsText() const override
    {
        ++argumentReads;
        return arguments;
    }
};

} // namespace

TEST(ReplyEngine, DrawsDoNotReadTheWholeArgumentsText)
{
    CountingInputs inputs;
    for (int i = 0; i < 100; ++i) {
        // `i % 30` cycles the appended letter through 30 values starting at `u'а'`, so the 100
        // sentences vary rather than repeat one text.
        inputs.critique += u"Фраза " + Text(1, static_cast<char16_t>(u'а' + i % 30)) + u". ";
        inputs.arguments += u"Аргумент " + Text(1, static_cast<char16_t>(u'а' + i % 30)) + u"! ";
    }
    // Appending two more copies triples the arguments text, to 300 sentences.
    inputs.arguments += inputs.arguments + inputs.arguments;
    inputs.answerAll = true;
    ReplyEngine engine(inputs, [](const Text&) {});
    SetRandomState(3);
    ASSERT_TRUE(engine.ComposeReply().has_value());
    // `answerAll` needs an argument for every one of the 100 sentences. A single read proves the
    // draws work from the pool, not from the whole text again.
    EXPECT_EQ(inputs.argumentReads, 1);
}

TEST(SubstituteName, PutsTheNameInPlaceOfTheMask)
{
    const struct
    {
        const char* name;
        Text text, mask, opponent, expected;
    } cases[] = {
        {"between commas", u"Слышь, ****, иди.", u"****", u"Вася", u"Слышь, Вася, иди."},
        {"mask alone", u"****", u"****", u"Вася", u"Вася"},
        {"empty name", u"Слышь, ****, иди.", u"****", u"", u"Слышь, , иди."},
        {"name containing the mask is substituted again", u"x, **, y", u"**", u"a**",
         u"x, aaa**, y"},
        {"empty mask acts on commas", u"а, б", u"", u"Вася", u"аВася, Васяб"},
        {"mask not present", u"Ничего.", u"****", u"Вася", u"Ничего."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case prints its name through `SCOPED_TRACE`, so a failure names the row.
        EXPECT_EQ(SubstituteName(c.text, c.mask, c.opponent), c.expected);
    }
}

// A reply written into an earlier reply's memory is the same reply, from the same draws, and
// takes no new memory while the old suffices.
TEST_F(ReplyEngineTest, AReplyWrittenInAnEarliersMemoryIsTheSame)
{
    inputs.critique = u"Раз. Два! Три? Четыре... Пять.";
    inputs.arguments = u"Ну-ну.\r\nЗачот.\r\nУчи албанский.";
    inputs.additions = u"Ха. Бугага.";
    inputs.answerAll = true;
    SetRandomState(5);
    const std::optional<Text> fresh = engine.ComposeReply();
    const std::uint32_t drawn = RandomState();
    ASSERT_TRUE(fresh);
    Text buffer;
    // Capacity four times the first reply's size is enough for the same reply. `memory` records
    // where that storage starts.
    buffer.reserve(fresh->size() * 4);
    const char16_t* memory = buffer.data();
    // The same seed gives the same draws, so the reply written into the buffer must equal the
    // fresh one.
    SetRandomState(5);
    const std::optional<Text> reused = engine.ComposeReply(std::move(buffer));
    EXPECT_EQ(reused, fresh);
    EXPECT_EQ(RandomState(), drawn);
    // The returned text still uses the reserved storage, so no new memory was taken.
    EXPECT_EQ(reused->data(), memory);
}
