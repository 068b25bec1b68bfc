#pragma once

#include "engine/StringList.h"

namespace engine {

// The sentences of a text: lines joined by one space, runs of spaces collapsed, cut after
// every ".", "!" and "?", each piece trimmed, empty pieces and lone terminators dropped.
// «Привет... Как дела?!» → «Привет.», «Как дела?».
StringList SplitSentences(TextView text);

} // namespace engine
