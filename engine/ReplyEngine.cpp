// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/ReplyEngine.h"

#include "engine/HugePages.h"
#include "engine/Random.h"
#include "engine/SentenceSplitter.h"

namespace engine {

namespace {

constexpr TextView BlockSeparator = u"\r\n\r\n";

std::uint32_t RandomIndex(const DrawPool& pool)
{
    return RandomBelow(static_cast<std::uint32_t>(pool.Count()));
}

// Takes item index out of pool and returns it.
Text TakeItem(DrawPool& pool, std::uint32_t index)
{
    return pool.Take(static_cast<int>(index));
}

} // namespace

Text WrapInQuoteTags(TextView text, TextView name)
{
    Text wrapped = name.empty() ? Text(u"[quote]") : u"[quote=" + Text(name) + u"]";
    wrapped.append(text);
    wrapped.append(u"[/quote]");
    return wrapped;
}

Text SubstituteName(TextView text, TextView mask, TextView name)
{
    Text result(text);
    SubstituteNameInPlace(result, mask, name);
    return result;
}

void SubstituteNameInPlace(Text& text, TextView mask, TextView name)
{
    const Text comma = u", ";
    ReplaceAllInPlace(text, comma + Text(mask) + u",", comma + Text(name) + u",");
    ReplaceAllInPlace(text, comma + Text(mask), comma + Text(name));
    ReplaceAllInPlace(text, Text(mask) + u",", Text(name) + u",");
    ReplaceAllInPlace(text, mask, name);
}

ReplyEngine::ReplyEngine(const LiveInputs& inputs, ShowMessageFn showMessage)
    : m_inputs(inputs), m_showMessage(std::move(showMessage))
{}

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
    const int count = m_sentencePool.Count();
    while (quote.empty()) {
        if (m_quoteCursor > count - 1) {
            ++m_quoteCursor;
            return quote;
        }
        const std::uint32_t r = RandomBelow(5);
        if (r < 2 || m_inputs.AnswerAll()) {
            quote = Trim(m_sentencePool.Get(m_quoteCursor++));
            while (m_quoteCursor < count - 2 && !m_inputs.BriefQuotes()) {
                if (RandomBelow(2) == 0) {
                    break;
                }
                quote.push_back(u' ');
                quote.append(TrimView(m_sentencePool.Get(m_quoteCursor++)));
            }
        } else {
            ++m_quoteCursor;
        }
    }
    if (m_inputs.HighlightQuotes()) {
        quote = WrapInQuoteTags(quote, m_inputs.OpponentName());
    }
    return quote;
}

Text ReplyEngine::NextArgument()
{
    if (m_argumentPool.Empty()) {
        m_argumentPool = DrawPool(SplitSentences(m_inputs.ArgumentsText()));
    }
    if (m_inputs.ArgumentsTextEmpty()) {
        m_showMessage(NoArgumentsMessage);
        throw CommandAborted{};
    }
    Text argument = TakeItem(m_argumentPool, RandomIndex(m_argumentPool));
    const std::uint32_t r = RandomBelow(10);
    if (r < 3 && !m_inputs.BriefAnswers() && !m_argumentPool.Empty()) {
        const std::uint32_t j = RandomIndex(m_argumentPool);
        if (m_argumentPool.Get(static_cast<int>(j)) != argument) {
            argument.push_back(u' ');
            argument.append(TakeItem(m_argumentPool, j));
        }
    }
    return argument;
}

Text ReplyEngine::NextAddition()
{
    if (RandomBelow(5) < 3) {
        return {};
    }
    if (m_additionPool.Empty()) {
        m_additionPool = DrawPool(SplitSentences(m_inputs.AdditionsText()));
    }
    if (m_additionPool.Empty()) {
        return {};
    }
    return TakeItem(m_additionPool, RandomIndex(m_additionPool));
}

// Room for the whole post quoted and every sentence answered with two arguments and an
// addition, so that the reply is rarely moved while it grows; pages never written to cost no
// memory.
std::size_t ReplyEngine::ReplySizeEstimate() const
{
    constexpr std::size_t TagsAndBreaks = 48;
    const auto sentences = static_cast<std::size_t>(m_sentencePool.Count());
    return m_sentencePool.TextSize() + m_inputs.OpponentName().size() * sentences +
           sentences *
               (2 * m_argumentPool.AverageSize() + m_additionPool.AverageSize() + TagsAndBreaks);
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
    // A pass in which every sentence was skipped takes nothing; only then does the
    // composition start over. A reply that the name substitution empties stays empty.
    for (;;) {
        ResetForComposition();
        if (m_sentencePool.Empty()) {
            m_showMessage(NoCritiqueMessage);
            return std::nullopt;
        }
        Text reply;
        reply.reserve(ReplySizeEstimate());
        AdviseHugePages(reply.data(), reply.capacity() * sizeof(char16_t));
        bool quoted = false;
        while (m_quoteCursor <= m_sentencePool.Count() - 1) {
            for (Text quote = NextQuote(); !quote.empty(); quote = NextQuote()) {
                // The first block's separator is left out: trimming would take it away.
                if (quoted) {
                    reply.append(BlockSeparator);
                }
                quoted = true;
                reply.append(quote);
                reply.append(BlockSeparator);
                if (m_inputs.BriefAnswers()) {
                    reply.append(NextArgument());
                } else {
                    reply.append(NextArgument());
                    reply.push_back(u' ');
                    reply.append(NextAddition());
                }
            }
        }
        if (quoted) {
            TrimInPlace(reply);
            SubstituteNameInPlace(reply, m_inputs.NameMask(), m_inputs.OpponentName());
            return reply;
        }
    }
}

Text ReplyEngine::SubstituteName(TextView text) const
{
    return engine::SubstituteName(text, m_inputs.NameMask(), m_inputs.OpponentName());
}

} // namespace engine
