// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The engine's rules written out plainly, one step after another, for the tests and the fuzz
// targets to hold the engine's quicker passes against.

#pragma once

#include "engine/Random.h"
#include "engine/StringList.h"
#include "engine/Text.h"

#include <optional>
#include <vector>

namespace plain {

using engine::Text;

// Leftmost, non-overlapping, resuming after the inserted text.
inline Text ReplaceAll(const Text& subject, const Text& pattern, const Text& replacement)
{
    if (pattern.empty() || subject.empty()) {
        return subject;
    }
    Text result;
    std::size_t at = 0;
    while (at < subject.size()) {
        if (subject.compare(at, pattern.size(), pattern) == 0) {
            result += replacement;
            at += pattern.size();
        } else {
            result.push_back(subject[at++]);
        }
    }
    return result;
}

inline Text Trim(const Text& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] <= u' ') {
        ++begin;
    }
    while (end > begin && text[end - 1] <= u' ') {
        --end;
    }
    return text.substr(begin, end - begin);
}

// The lines of a text: a U+0000 ends it; CR LF, lone CR and lone LF each end a line; a break
// at the very end adds no empty line.
inline std::vector<Text> Lines(Text text)
{
    if (const auto nul = text.find(u'\0'); nul != Text::npos) {
        text.resize(nul);
    }
    std::vector<Text> lines;
    Text line;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == u'\r' || text[at] == u'\n') {
            lines.push_back(line);
            line.clear();
            if (text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') {
                ++at;
            }
        } else {
            line.push_back(text[at]);
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Every CR LF, lone CR and lone LF as CR LF.
inline Text NormaliseLineBreaks(const Text& text)
{
    Text result;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == u'\r' || text[at] == u'\n') {
            result += u"\r\n";
            if (text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') {
                ++at;
            }
        } else {
            result.push_back(text[at]);
        }
    }
    return result;
}

// Lines joined by a space, four passes collapsing spaces, a cut after every terminator, each
// piece trimmed, empty pieces and lone terminators dropped.
inline std::vector<Text> SplitSentences(const Text& text)
{
    if (Trim(text).empty()) {
        return {};
    }
    Text joined;
    const std::vector<Text> lines = Lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        joined += (i > 0 ? u" " : u"") + lines[i];
    }
    for (const char16_t* spaces : {u"    ", u"   ", u"  ", u"  "}) {
        joined = ReplaceAll(joined, spaces, u" ");
    }
    std::vector<Text> pieces(1);
    for (const char16_t c : joined) {
        pieces.back().push_back(c);
        if (c == u'.' || c == u'!' || c == u'?') {
            pieces.emplace_back();
        }
    }
    std::vector<Text> sentences;
    for (const Text& piece : pieces) {
        const Text trimmed = Trim(piece);
        if (!trimmed.empty() && trimmed != u"." && trimmed != u"!" && trimmed != u"?") {
            sentences.push_back(trimmed);
        }
    }
    return sentences;
}

// ", M," then ", M" then "M," then "M", each pass over the result of the one before.
inline Text SubstituteName(const Text& text, const Text& mask, const Text& name)
{
    Text result = ReplaceAll(text, u", " + mask + u",", u", " + name + u",");
    result = ReplaceAll(result, u", " + mask, u", " + name);
    result = ReplaceAll(result, mask + u",", name + u",");
    return ReplaceAll(result, mask, name);
}

struct Options
{
    bool highlightQuotes = true;
    bool answerAll = false;
    bool briefQuotes = false;
    bool briefAnswers = false;
    Text nameMask = u"****";
    Text opponentName;
};

// Thrown where the engine ends the command for want of arguments.
struct NoArguments
{};

// A whole composition over fresh pools, each draw where the rules make it, every pool a
// string list that items are deleted from and that is split anew from its text when a draw
// finds it empty. Nothing for a critique without sentences.
inline std::optional<Text> ComposeReply(const Text& critique, const Text& arguments,
                                        const Text& additions, const Options& options)
{
    const auto list = [](const Text& text) { return engine::StringList(SplitSentences(text)); };
    for (;;) {
        int cursor = 0;
        const engine::StringList sentences = list(critique);
        engine::StringList argumentPool = list(arguments);
        engine::StringList additionPool = list(additions);
        if (sentences.Empty()) {
            return std::nullopt;
        }
        const int count = sentences.Count();
        const auto nextQuote = [&]() -> Text {
            Text quote;
            while (quote.empty()) {
                if (cursor > count - 1) {
                    ++cursor;
                    return quote;
                }
                if (engine::RandomBelow(5) < 2 || options.answerAll) {
                    quote = Trim(sentences.Get(cursor++));
                    while (cursor < count - 2 && !options.briefQuotes) {
                        if (engine::RandomBelow(2) == 0) {
                            break;
                        }
                        quote += u" " + Trim(sentences.Get(cursor++));
                    }
                } else {
                    ++cursor;
                }
            }
            if (options.highlightQuotes) {
                quote = (options.opponentName.empty() ? Text(u"[quote]")
                                                      : u"[quote=" + options.opponentName + u"]") +
                        quote + u"[/quote]";
            }
            return quote;
        };
        const auto nextArgument = [&]() -> Text {
            if (argumentPool.Empty()) {
                argumentPool = list(arguments);
            }
            if (arguments.empty()) {
                throw NoArguments{};
            }
            const int i = static_cast<int>(
                engine::RandomBelow(static_cast<std::uint32_t>(argumentPool.Count())));
            Text argument = argumentPool.Get(i);
            argumentPool.Delete(i);
            if (engine::RandomBelow(10) < 3 && !options.briefAnswers && !argumentPool.Empty()) {
                const int j = static_cast<int>(
                    engine::RandomBelow(static_cast<std::uint32_t>(argumentPool.Count())));
                if (argumentPool.Get(j) != argument) {
                    argument += u" " + argumentPool.Get(j);
                    argumentPool.Delete(j);
                }
            }
            return argument;
        };
        const auto nextAddition = [&]() -> Text {
            if (engine::RandomBelow(5) < 3) {
                return {};
            }
            if (additionPool.Empty()) {
                additionPool = list(additions);
            }
            if (additionPool.Empty()) {
                return {};
            }
            const int i = static_cast<int>(
                engine::RandomBelow(static_cast<std::uint32_t>(additionPool.Count())));
            Text addition = additionPool.Get(i);
            additionPool.Delete(i);
            return addition;
        };
        Text reply;
        bool quoted = false;
        while (cursor <= count - 1) {
            for (Text quote = nextQuote(); !quote.empty(); quote = nextQuote()) {
                quoted = true;
                reply += u"\r\n\r\n" + quote + u"\r\n\r\n";
                if (options.briefAnswers) {
                    reply += nextArgument();
                } else {
                    reply += nextArgument();
                    reply += u" ";
                    reply += nextAddition();
                }
            }
        }
        if (quoted) {
            return SubstituteName(Trim(reply), options.nameMask, options.opponentName);
        }
    }
}

} // namespace plain
