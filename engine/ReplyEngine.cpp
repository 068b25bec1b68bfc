// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/ReplyEngine.h"

#include "engine/HugePages.h"
#include "engine/Random.h"
#include "engine/SentenceSplitter.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace engine {

namespace {

constexpr TextView BlockSeparator = u"\r\n\r\n";

std::uint32_t RandomIndex(const DrawPool& pool)
{
    return RandomBelow(static_cast<std::uint32_t>(pool.Count()));
}

// Takes item index out of pool and returns it.
const Text& TakeItem(DrawPool& pool, std::uint32_t index)
{
    return pool.Take(static_cast<int>(index));
}

// The tag that opens a quote, naming the author unless the name has zero length.
template <typename Out>
void AppendOpeningQuoteTag(Out& out, TextView name)
{
    if (name.empty()) {
        out.append(u"[quote]");
        return;
    }
    out.append(u"[quote=");
    out.append(name);
    out.push_back(u']');
}

constexpr char16_t ClosingQuoteTag[] = u"[/quote]";

// What a pass of the composition would write, counted only: the first pass of a composition
// gives the reply's size, so that its memory is reserved once.
class LengthOnly
{
public:
    void append(TextView text) { m_size += text.size(); }
    void push_back(char16_t /*unit*/) { ++m_size; }
    std::size_t size() const { return m_size; }
    void resize(std::size_t size) { m_size = size; }

private:
    std::size_t m_size = 0;
};

void AppendSentence(Text& out, const SentenceList& sentences, int index)
{
    sentences.AppendTo(out, index);
}

void AppendSentence(LengthOnly& out, const SentenceList& sentences, int index)
{
    out.resize(out.size() + sentences.LengthOf(index));
}

} // namespace

Text WrapInQuoteTags(TextView text, TextView name)
{
    Text wrapped;
    AppendOpeningQuoteTag(wrapped, name);
    wrapped.append(text);
    wrapped.append(ClosingQuoteTag);
    return wrapped;
}

Text SubstituteName(TextView text, TextView mask, TextView name)
{
    Text result(text);
    SubstituteNameInPlace(result, mask, name);
    return result;
}

namespace {

// The four passes in one scan, where they come to the same: every place of the mask gets the
// name. That holds when the mask is not empty and has neither comma nor space and the name has
// no code unit of the mask, so that no pass finds a place of the mask that an earlier one made
// out of a name it put in or of the text its removal joined; and when no two places of the
// mask in the text overlap, so that each place is the one a pass takes. Says whether it could
// do the work. «x, **, y **,» with ** → «a» gives «x, a, y a,», as the passes do.
bool SubstituteNameInOneScan(Text& text, TextView mask, TextView name)
{
    if (mask.empty() || mask.find_first_of(u", ") != TextView::npos ||
        name.find_first_of(mask) != TextView::npos) {
        return false;
    }
    const TextView whole = text;
    std::vector<std::size_t> places;
    for (std::size_t at = FindText(whole, mask); at != TextView::npos;) {
        const std::size_t next = FindText(whole, mask, at + 1);
        if (next != TextView::npos && next < at + mask.size()) {
            return false;
        }
        places.push_back(at);
        at = next;
    }
    if (places.empty()) {
        return true;
    }
    if (mask.size() == name.size()) {
        for (const std::size_t at : places) {
            std::copy(name.begin(), name.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return true;
    }
    Text result;
    result.reserve(text.size() - places.size() * mask.size() + places.size() * name.size());
    std::size_t from = 0;
    for (const std::size_t at : places) {
        result.append(whole.substr(from, at - from));
        result.append(name);
        from = at + mask.size();
    }
    result.append(whole.substr(from));
    text = std::move(result);
    return true;
}

} // namespace

void SubstituteNameInPlace(Text& text, TextView mask, TextView name)
{
    if (SubstituteNameInOneScan(text, mask, name)) {
        return;
    }
    const Text comma = u", ";
    ReplaceAllInPlace(text, comma + Text(mask) + u",", comma + Text(name) + u",");
    ReplaceAllInPlace(text, comma + Text(mask), comma + Text(name));
    ReplaceAllInPlace(text, Text(mask) + u",", Text(name) + u",");
    ReplaceAllInPlace(text, mask, name);
}

ReplyEngine::ReplyEngine(const LiveInputs& inputs, ShowMessageFn showMessage)
    : m_inputs(inputs), m_showMessage(std::move(showMessage))
{}

ReplyEngine::QuoteStyle ReplyEngine::ReadQuoteStyle() const
{
    return {m_inputs.HighlightQuotes(), m_inputs.AnswerAll(), m_inputs.BriefQuotes(),
            m_inputs.HighlightQuotes() ? m_inputs.OpponentName() : Text()};
}

Text ReplyEngine::NextQuote()
{
    Text quote;
    if (m_sentencePool.Empty()) {
        SplitCritique();
    }
    if (m_sentencePool.Empty()) {
        m_showMessage(NoCritiqueMessage);
        return quote;
    }
    AppendNextQuote(quote, ReadQuoteStyle());
    return quote;
}

template <typename Out>
bool ReplyEngine::AppendNextQuote(Out& out, const QuoteStyle& style)
{
    const int count = m_sentencePool.Count();
    for (;;) {
        if (m_quoteCursor > count - 1) {
            ++m_quoteCursor;
            return false;
        }
        if (RandomBelow(5) < 2 || style.answerAll) {
            break;
        }
        ++m_quoteCursor;
    }
    if (style.highlight) {
        AppendOpeningQuoteTag(out, style.name);
    }
    // A sentence has no blank at either end: it is quoted as it is read.
    AppendSentence(out, m_sentencePool, m_quoteCursor++);
    while (m_quoteCursor < count - 2 && !style.briefQuotes) {
        if (RandomBelow(2) == 0) {
            break;
        }
        out.push_back(u' ');
        AppendSentence(out, m_sentencePool, m_quoteCursor++);
    }
    if (style.highlight) {
        out.append(ClosingQuoteTag);
    }
    return true;
}

Text ReplyEngine::NextArgument()
{
    Text argument;
    AppendNextArgument(argument);
    return argument;
}

void ReplyEngine::Refill(DrawPool& pool, Text (LiveInputs::*text)() const)
{
    if (m_composing) {
        pool.Refill();
    } else {
        pool = DrawPool(SplitSentences((m_inputs.*text)()));
    }
}

template <typename Out>
void ReplyEngine::AppendNextArgument(Out& out)
{
    if (m_argumentPool.Empty()) {
        Refill(m_argumentPool, &LiveInputs::ArgumentsText);
    }
    if (m_inputs.ArgumentsTextEmpty()) {
        m_showMessage(NoArgumentsMessage);
        throw CommandAborted{};
    }
    const Text& argument = TakeItem(m_argumentPool, RandomIndex(m_argumentPool));
    out.append(argument);
    const std::uint32_t r = RandomBelow(10);
    if (r < 3 && !m_inputs.BriefAnswers() && !m_argumentPool.Empty()) {
        const std::size_t second =
            m_argumentPool.PositionOf(static_cast<int>(RandomIndex(m_argumentPool)));
        if (m_argumentPool.ItemAt(second) != argument) {
            out.push_back(u' ');
            out.append(m_argumentPool.TakeAt(second));
        }
    }
}

Text ReplyEngine::NextAddition()
{
    Text addition;
    AppendNextAddition(addition);
    return addition;
}

template <typename Out>
void ReplyEngine::AppendNextAddition(Out& out)
{
    if (RandomBelow(5) < 3) {
        return;
    }
    if (m_additionPool.Empty()) {
        Refill(m_additionPool, &LiveInputs::AdditionsText);
    }
    if (m_additionPool.Empty()) {
        return;
    }
    out.append(TakeItem(m_additionPool, RandomIndex(m_additionPool)));
}

void ReplyEngine::SplitCritique()
{
    // The old pool goes first: a big text is not held twice.
    m_sentencePool = SentenceList();
    const Text* lent = m_inputs.LentCritiqueText();
    m_sentencePool =
        lent ? SplitLentSentenceList(*lent) : SplitSentenceList(m_inputs.CritiqueText());
}

void ReplyEngine::ResetForComposition()
{
    m_quoteCursor = 0;
    SplitCritique();
    m_argumentPool = DrawPool(SplitSentences(m_inputs.ArgumentsText()));
    m_additionPool = DrawPool(SplitSentences(m_inputs.AdditionsText()));
}

std::optional<Text> ReplyEngine::ComposeReply()
{
    return ComposeReply(Text());
}

std::optional<Text> ReplyEngine::ComposeReply(Text&& buffer)
{
    // While the composition runs the pools are refilled from the splits it began with.
    class Composing
    {
    public:
        explicit Composing(bool& flag) : m_flag(flag), m_was(std::exchange(flag, true)) {}
        ~Composing() { m_flag = m_was; }
        Composing(const Composing&) = delete;
        Composing& operator=(const Composing&) = delete;
        Composing(Composing&&) = delete;
        Composing& operator=(Composing&&) = delete;

    private:
        bool& m_flag;
        bool m_was;
    } composing(m_composing);
    // A pass in which every sentence was skipped takes nothing; only then does the
    // composition start over. A reply that the name substitution empties stays empty.
    for (;;) {
        ResetForComposition();
        if (m_sentencePool.Empty()) {
            m_showMessage(NoCritiqueMessage);
            return std::nullopt;
        }
        const QuoteStyle style = ReadQuoteStyle();
        // The pass is drawn first only to count its code units; then, from the same random
        // state and the same full pools, into a reply of exactly that size.
        const std::uint32_t state = RandomState();
        LengthOnly length;
        if (!ComposePass(length, style)) {
            continue;
        }
        SetRandomState(state);
        m_quoteCursor = 0;
        m_argumentPool.Refill();
        m_additionPool.Refill();
        Text reply = std::move(buffer);
        reply.clear();
        if (reply.capacity() < length.size()) {
            reply.reserve(length.size());
            AdviseHugePages(reply.data(), reply.capacity() * sizeof(char16_t));
        }
        ComposePass(reply, style);
        TrimInPlace(reply);
        SubstituteNameInPlace(reply, m_inputs.NameMask(), m_inputs.OpponentName());
        return reply;
    }
}

template <typename Out>
bool ReplyEngine::ComposePass(Out& reply, const QuoteStyle& style)
{
    const bool briefAnswers = m_inputs.BriefAnswers();
    bool quoted = false;
    while (m_quoteCursor <= m_sentencePool.Count() - 1) {
        for (;;) {
            // The first block's separator is left out: trimming would take it away.
            const std::size_t before = reply.size();
            if (quoted) {
                reply.append(BlockSeparator);
            }
            if (!AppendNextQuote(reply, style)) {
                reply.resize(before);
                break;
            }
            quoted = true;
            reply.append(BlockSeparator);
            AppendNextArgument(reply);
            if (!briefAnswers) {
                reply.push_back(u' ');
                AppendNextAddition(reply);
            }
        }
    }
    return quoted;
}

Text ReplyEngine::SubstituteName(TextView text) const
{
    return engine::SubstituteName(text, m_inputs.NameMask(), m_inputs.OpponentName());
}

} // namespace engine
