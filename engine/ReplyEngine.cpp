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

// A composition drawn but not yet written: its length, and for each block the sentences it
// quotes and the places in their pools of the items that answer them. The composition is
// drawn into a plan first, so that the reply is reserved once at its size and then written
// without drawing again.
class Plan
{
public:
    static constexpr std::uint32_t None = 0xFFFFFFFF;

    struct Block
    {
        std::uint32_t firstSentence;
        std::uint32_t sentences;
        std::uint32_t argument = None;
        std::uint32_t secondArgument = None;
        std::uint32_t addition = None;
    };

    explicit Plan(std::size_t mostBlocks) { m_blocks.reserve(mostBlocks); }

    // What a Text would be given: only counted.
    void append(TextView text) { m_size += text.size(); }
    void push_back(char16_t /*unit*/) { ++m_size; }
    std::size_t size() const { return m_size; }
    void resize(std::size_t size) { m_size = size; }

    void Quote(int first, int end)
    {
        m_blocks.push_back(
            {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - first)});
    }
    Block& Last() { return m_blocks.back(); }
    const std::vector<Block, HugePageAllocator<Block>>& Blocks() const { return m_blocks; }

private:
    std::size_t m_size = 0;
    std::vector<Block, HugePageAllocator<Block>> m_blocks; // a big post's on huge pages
};

void AppendSentence(Text& out, const SentenceList& sentences, int index)
{
    sentences.AppendTo(out, index);
}

void AppendSentence(Plan& out, const SentenceList& sentences, int index)
{
    out.resize(out.size() + sentences.LengthOf(index));
}

// What a plan keeps of a pass; nothing when the pass writes a text.
void NoteQuote(Text& /*out*/, int /*first*/, int /*end*/) {}
void NoteQuote(Plan& out, int first, int end)
{
    out.Quote(first, end);
}
void NoteArgument(Text& /*out*/, std::size_t /*position*/) {}
void NoteArgument(Plan& out, std::size_t position)
{
    out.Last().argument = static_cast<std::uint32_t>(position);
}
void NoteSecondArgument(Text& /*out*/, std::size_t /*position*/) {}
void NoteSecondArgument(Plan& out, std::size_t position)
{
    out.Last().secondArgument = static_cast<std::uint32_t>(position);
}
void NoteAddition(Text& /*out*/, std::size_t /*position*/) {}
void NoteAddition(Plan& out, std::size_t position)
{
    out.Last().addition = static_cast<std::uint32_t>(position);
}

// Writes what a plan drew as ComposePass would have written it.
void WritePlan(Text& reply, const Plan& plan, const SentenceList& sentences,
               const DrawPool& arguments, const DrawPool& additions, bool highlight, TextView name,
               bool briefAnswers)
{
    bool quoted = false;
    for (const Plan::Block& block : plan.Blocks()) {
        if (quoted) {
            reply.append(BlockSeparator);
        }
        quoted = true;
        if (highlight) {
            AppendOpeningQuoteTag(reply, name);
        }
        const auto first = static_cast<int>(block.firstSentence);
        sentences.AppendTo(reply, first);
        for (int i = 1; i < static_cast<int>(block.sentences); ++i) {
            reply.push_back(u' ');
            sentences.AppendTo(reply, first + i);
        }
        if (highlight) {
            reply.append(ClosingQuoteTag);
        }
        reply.append(BlockSeparator);
        reply.append(arguments.ItemAt(block.argument));
        if (block.secondArgument != Plan::None) {
            reply.push_back(u' ');
            reply.append(arguments.ItemAt(block.secondArgument));
        }
        if (!briefAnswers) {
            reply.push_back(u' ');
            if (block.addition != Plan::None) {
                reply.append(additions.ItemAt(block.addition));
            }
        }
    }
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
    const int first = m_quoteCursor;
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
    NoteQuote(out, first, m_quoteCursor);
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
        pool = DrawPool((m_inputs.*text)());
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
    const std::size_t position =
        m_argumentPool.PositionOf(static_cast<int>(RandomIndex(m_argumentPool)));
    const TextView argument = m_argumentPool.TakeAt(position);
    NoteArgument(out, position);
    out.append(argument);
    const std::uint32_t r = RandomBelow(10);
    if (r < 3 && !m_inputs.BriefAnswers() && !m_argumentPool.Empty()) {
        const std::size_t second =
            m_argumentPool.PositionOf(static_cast<int>(RandomIndex(m_argumentPool)));
        if (m_argumentPool.ItemAt(second) != argument) {
            out.push_back(u' ');
            out.append(m_argumentPool.TakeAt(second));
            NoteSecondArgument(out, second);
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
    const std::size_t position =
        m_additionPool.PositionOf(static_cast<int>(RandomIndex(m_additionPool)));
    NoteAddition(out, position);
    out.append(m_additionPool.TakeAt(position));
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
    m_argumentPool = DrawPool(m_inputs.ArgumentsText());
    m_additionPool = DrawPool(m_inputs.AdditionsText());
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
        // The pass is drawn into a plan, then written into a reply of exactly its size.
        Plan plan(static_cast<std::size_t>(m_sentencePool.Count()));
        if (!ComposePass(plan, style)) {
            continue;
        }
        Text reply = std::move(buffer);
        reply.clear();
        if (reply.capacity() < plan.size()) {
            reply.reserve(plan.size());
            AdviseHugePages(reply.data(), reply.capacity() * sizeof(char16_t));
        }
        WritePlan(reply, plan, m_sentencePool, m_argumentPool, m_additionPool, style.highlight,
                  style.name, m_inputs.BriefAnswers());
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
