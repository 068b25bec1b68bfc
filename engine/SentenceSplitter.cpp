#include "engine/SentenceSplitter.h"

namespace engine {

namespace {

// What is left of a run of spaces after replacing four spaces by one, then three by one,
// then two by one twice, each pass leftmost and non-overlapping. Runs up to 34 end as one
// space; 35 is the shortest run that keeps two.
std::size_t CollapsedRunLength(std::size_t run)
{
    for (std::size_t width : {4u, 3u, 2u, 2u}) {
        run = run / width + run % width;
    }
    return run;
}

// Collapses every run of U+0020 in place; other blanks stay.
void CollapseSpaces(Text& text)
{
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u' ') {
            text[out++] = text[i++];
            continue;
        }
        std::size_t run = 0;
        while (i < text.size() && text[i] == u' ') {
            ++run;
            ++i;
        }
        for (std::size_t kept = CollapsedRunLength(run); kept > 0; --kept) {
            text[out++] = u' ';
        }
    }
    text.resize(out);
}

bool IsTerminator(char16_t c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

void AddPiece(std::vector<Text>& sentences, TextView piece)
{
    piece = TrimView(piece);
    if (piece.empty() || (piece.size() == 1 && IsTerminator(piece[0]))) {
        return;
    }
    sentences.emplace_back(piece);
}

} // namespace

StringList SplitSentences(TextView text)
{
    if (TrimView(text).empty()) {
        return {};
    }
    Text joined;
    joined.reserve(text.size());
    bool first = true;
    ForEachLine(text, [&](TextView line) {
        if (!first) {
            joined.push_back(u' ');
        }
        first = false;
        joined.append(line);
    });
    CollapseSpaces(joined);

    std::vector<Text> sentences;
    const TextView all = joined;
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (IsTerminator(all[i])) {
            AddPiece(sentences, all.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    AddPiece(sentences, all.substr(start));
    return StringList(std::move(sentences));
}

} // namespace engine
