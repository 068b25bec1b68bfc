// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/DrawPool.h"
#include "engine/SentenceSplitter.h"
#include "engine/StringList.h"

#include <functional>
#include <optional>

namespace engine {

// Ends the running command at once; callers drop it without a message.
struct CommandAborted
{};

// Shows one of the program's messages to the user and returns when it has been seen.
using ShowMessageFn = std::function<void(const Text&)>;

// The user's current input, read at the moment the engine needs it.
class LiveInputs
{
public:
    virtual ~LiveInputs() = default;

    virtual Text CritiqueText() const = 0;
    // The critique text itself, when it stays as it is for as long as the engine lives; null
    // when the engine must take a copy.
    virtual const Text* LentCritiqueText() const { return nullptr; }
    virtual Text ArgumentsText() const = 0;
    virtual bool ArgumentsTextEmpty() const = 0;
    virtual Text AdditionsText() const = 0;
    virtual bool HighlightQuotes() const = 0;
    virtual bool AnswerAll() const = 0;
    virtual bool BriefQuotes() const = 0;
    virtual bool BriefAnswers() const = 0;
    virtual Text NameMask() const = 0;
    virtual Text OpponentName() const = 0;
};

// LiveInputs over plain values, with the window's defaults.
struct PlainInputs : LiveInputs
{
    Text critique;
    Text arguments;
    Text additions;
    bool highlightQuotes = true;
    bool answerAll = false;
    bool briefQuotes = false;
    bool briefAnswers = false;
    Text nameMask = u"****";
    Text opponentName;

    // The engine reads critique in place instead of copying it; only for values that do not
    // change while the engine lives.
    bool lendCritique = false;

    Text CritiqueText() const override { return critique; }
    const Text* LentCritiqueText() const override { return lendCritique ? &critique : nullptr; }
    Text ArgumentsText() const override { return arguments; }
    bool ArgumentsTextEmpty() const override { return arguments.empty(); }
    Text AdditionsText() const override { return additions; }
    bool HighlightQuotes() const override { return highlightQuotes; }
    bool AnswerAll() const override { return answerAll; }
    bool BriefQuotes() const override { return briefQuotes; }
    bool BriefAnswers() const override { return briefAnswers; }
    Text NameMask() const override { return nameMask; }
    Text OpponentName() const override { return opponentName; }
};

inline constexpr char16_t NoCritiqueMessage[] = u"Нет текста для критики";
inline constexpr char16_t NoArgumentsMessage[] = u"Не загружены хамские аргументы!";

// Wraps text in forum quote tags, naming the author unless the name has zero length.
Text WrapInQuoteTags(TextView text, TextView name);

// Puts name in place of mask: ", M," then ", M" then "M," then "M", each pass over the
// result of the one before.
Text SubstituteName(TextView text, TextView mask, TextView name);
void SubstituteNameInPlace(Text& text, TextView mask, TextView name);

// The pools of sentences, arguments and additions and the quote cursor, and the draws that
// make a reply out of them. Every random draw comes from RandomBelow, in a fixed order.
class ReplyEngine
{
public:
    ReplyEngine(const LiveInputs& inputs, ShowMessageFn showMessage);

    // The next quote, or an empty text once the cursor has passed the last sentence.
    Text NextQuote();
    // One argument, or two joined by a space; throws CommandAborted when there are none.
    Text NextArgument();
    // An addition; empty in most calls.
    Text NextAddition();

    // The whole reply to the critique text, or nothing when it has no sentence.
    std::optional<Text> ComposeReply();
    // The same, written into buffer, whose memory an earlier reply may have left.
    std::optional<Text> ComposeReply(Text&& buffer);
    // SubstituteName with the current mask and name.
    Text SubstituteName(TextView text) const;

    const SentenceList& SentencePool() const { return m_sentencePool; }
    StringList ArgumentPool() const { return m_argumentPool.Remaining(); }
    StringList AdditionPool() const { return m_additionPool.Remaining(); }
    int QuoteCursor() const { return m_quoteCursor; }

private:
    // What a quote looks like: read once for a quote or a composition.
    struct QuoteStyle
    {
        bool highlight;
        bool answerAll;
        bool briefQuotes;
        Text name;
    };
    QuoteStyle ReadQuoteStyle() const;
    // Appends the next quote to out; false, with out as it was, once the cursor has passed
    // the last sentence. The sentence pool is not empty. Out is a Text, or a plan that keeps
    // what was drawn and counts the code units that a Text would get.
    template <typename Out>
    bool AppendNextQuote(Out& out, const QuoteStyle& style);
    template <typename Out>
    void AppendNextArgument(Out& out);
    template <typename Out>
    void AppendNextAddition(Out& out);
    // One pass of the composition over the sentence pool into reply; says whether it quoted.
    template <typename Out>
    bool ComposePass(Out& reply, const QuoteStyle& style);
    // A pool found empty gets its items back: from the split made when the composition began
    // while one runs (the texts cannot change meanwhile), else from its editor's text as it
    // is now.
    void Refill(DrawPool& pool, Text (LiveInputs::*text)() const);
    void ResetForComposition();
    // Cuts the critique text into the sentence pool anew.
    void SplitCritique();

    const LiveInputs& m_inputs;
    ShowMessageFn m_showMessage;
    SentenceList m_sentencePool;
    DrawPool m_argumentPool;
    DrawPool m_additionPool;
    int m_quoteCursor = 0;
    bool m_composing = false;
};

} // namespace engine
