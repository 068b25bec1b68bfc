#include "engine/ReplyEngine.h"

#include "engine/Random.h"
#include "engine/SentenceSplitter.h"

namespace engine {

namespace {

constexpr TextView BlockSeparator = u"\r\n\r\n";

std::uint32_t RandomIndex(const StringList& pool)
{
    return RandomBelow(static_cast<std::uint32_t>(pool.Count()));
}

// Takes item index out of pool and returns it.
Text TakeItem(StringList& pool, std::uint32_t index)
{
    Text item = pool.Get(static_cast<int>(index));
    pool.Delete(static_cast<int>(index));
    return item;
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
    const Text comma = u", ";
    Text result = ReplaceAll(text, comma + Text(mask) + u",", comma + Text(name) + u",");
    result = ReplaceAll(result, comma + Text(mask), comma + Text(name));
    result = ReplaceAll(result, Text(mask) + u",", Text(name) + u",");
    return ReplaceAll(result, mask, name);
}

ReplyEngine::ReplyEngine(const LiveInputs& inputs, ShowMessageFn showMessage)
    : m_inputs(inputs), m_showMessage(std::move(showMessage))
{}

Text ReplyEngine::NextQuote()
{
    Text quote;
    if (m_sentencePool.Empty()) {
        m_sentencePool = SplitSentences(m_inputs.CritiqueText());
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
        m_argumentPool = SplitSentences(m_inputs.ArgumentsText());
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
        m_additionPool = SplitSentences(m_inputs.AdditionsText());
    }
    if (m_additionPool.Empty()) {
        return {};
    }
    return TakeItem(m_additionPool, RandomIndex(m_additionPool));
}

void ReplyEngine::ResetForComposition()
{
    m_quoteCursor = 0;
    m_sentencePool = SplitSentences(m_inputs.CritiqueText());
    m_argumentPool = SplitSentences(m_inputs.ArgumentsText());
    m_additionPool = SplitSentences(m_inputs.AdditionsText());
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
        bool quoted = false;
        while (m_quoteCursor <= m_sentencePool.Count() - 1) {
            for (Text quote = NextQuote(); !quote.empty(); quote = NextQuote()) {
                quoted = true;
                reply.append(BlockSeparator);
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
            return SubstituteName(TrimView(reply));
        }
    }
}

Text ReplyEngine::SubstituteName(TextView text) const
{
    return engine::SubstituteName(text, m_inputs.NameMask(), m_inputs.OpponentName());
}

} // namespace engine
