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

// One pass over the text: lines are joined by one space, each run of spaces shrinks as the
// collapsing passes would shrink it, and a piece ends after every terminator.
StringList SplitSentences(TextView text)
{
    if (TrimView(text).empty()) {
        return {};
    }
    std::vector<Text> sentences;
    Text piece;
    std::size_t spaces = 0;
    bool firstLine = true;
    ForEachLine(text, [&](TextView line) {
        if (!firstLine) {
            ++spaces;
        }
        firstLine = false;
        for (const char16_t c : line) {
            if (c == u' ') {
                ++spaces;
                continue;
            }
            if (spaces > 0) {
                piece.append(CollapsedRunLength(spaces), u' ');
                spaces = 0;
            }
            piece.push_back(c);
            if (IsTerminator(c)) {
                AddPiece(sentences, piece);
                piece.clear();
            }
        }
    });
    AddPiece(sentences, piece);
    return StringList(std::move(sentences));
}

} // namespace engine
