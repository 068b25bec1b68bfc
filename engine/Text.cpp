#include "engine/Text.h"

namespace engine {

TextView TrimView(TextView text)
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

Text Trim(TextView text)
{
    return Text(TrimView(text));
}

Text ReplaceAll(TextView subject, TextView pattern, TextView replacement)
{
    Text result;
    if (pattern.empty()) {
        return Text(subject);
    }
    std::size_t from = 0;
    for (auto at = subject.find(pattern); at != TextView::npos; at = subject.find(pattern, from)) {
        if (result.empty()) {
            result.reserve(subject.size());
        }
        result.append(subject.substr(from, at - from));
        result.append(replacement);
        from = at + pattern.size();
    }
    if (from == 0) {
        return Text(subject);
    }
    result.append(subject.substr(from));
    return result;
}

} // namespace engine
