// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Corpus.h"
#include "engine/Random.h"
#include "engine/ReplyEngine.h"
#include "engine/SentenceSplitter.h"
#include "storage/TextFile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// Small and Large are counts of char16_t code units and go in as state.range(0), so they also name
// the runs, for example SplitSentences/153600.
constexpr std::size_t Small = 150 * 1024;  // 300 KB of UTF-16
constexpr std::size_t Large = 1536 * 1024; // 3 MB of UTF-16

void SetUtf16Bytes(benchmark::State& state, std::size_t units)
{
    // Each char16_t code unit is two bytes, so the total is iterations times units times 2; for
    // Small over 100 iterations that is 100 × 307,200 bytes, from which the library reports
    // bytes_per_second.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(units * 2));
}

void SplitSentences(benchmark::State& state)
{
    // The post is built once, outside the timed loop, and the same size always gives the same
    // text, so runs can be compared.
    const engine::Text text = bench::RussianPost(static_cast<std::size_t>(state.range(0)));
    std::size_t sentences = 0;
    for (auto _ : state) {
        const auto list = engine::SplitSentences(text);
        // Only the last iteration's count is kept; the text never changes, so every iteration
        // yields the same count.
        sentences = static_cast<std::size_t>(list.Count());
        benchmark::DoNotOptimize(list);
    }
    state.counters["sentences"] = static_cast<double>(sentences);
    SetUtf16Bytes(state, text.size());
}
BENCHMARK(SplitSentences)->Arg(Small)->Arg(Large)->Unit(benchmark::kMicrosecond);

// The sentences kept inside their text, as the tool and the window keep a post.
void SplitSentenceList(benchmark::State& state)
{
    const engine::Text text = bench::RussianPost(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto list = engine::SplitLentSentenceList(text);
        benchmark::DoNotOptimize(list);
    }
    SetUtf16Bytes(state, text.size());
}
BENCHMARK(SplitSentenceList)->Arg(Small)->Arg(Large)->Unit(benchmark::kMicrosecond);

// The least any splitter must do: copy the text once and find its terminators.
void CopyAndCountTerminators(benchmark::State& state)
{
    const engine::Text text = bench::RussianPost(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The copy is made inside the loop on purpose, so that this floor pays for copying the
        // whole text as a splitter would.
        engine::Text copy = text;
        std::size_t terminators = 0;
        for (char16_t c : copy) {
            // The bool adds 0 or 1, so "..." counts as three terminators and "?!" as two.
            terminators += c == u'.' || c == u'!' || c == u'?';
        }
        benchmark::DoNotOptimize(copy);
        benchmark::DoNotOptimize(terminators);
    }
    SetUtf16Bytes(state, text.size());
}
BENCHMARK(CopyAndCountTerminators)->Arg(Small)->Arg(Large)->Unit(benchmark::kMicrosecond);

void ComposeReplyAnswerAll(benchmark::State& state)
{
    engine::PlainInputs inputs;
    inputs.critique = bench::RussianPost(Small);
    inputs.arguments = bench::Arguments(1000);
    inputs.additions = u"Бугага. Ну-ну. Зачот. Учи албанский.";
    inputs.answerAll = true;
    inputs.opponentName = u"Вася";
    // The engine is built once, before the loop, with a callback that ignores its text, so only
    // ComposeReply is timed.
    engine::ReplyEngine replyEngine(inputs, [](const engine::Text&) {});
    std::size_t quotes = 0;
    for (auto _ : state) {
        // Setting the same random state before each reply makes every iteration draw alike and do
        // comparable work.
        engine::SetRandomState(12345);
        const auto reply = replyEngine.ComposeReply();
        benchmark::DoNotOptimize(reply);
        quotes = static_cast<std::size_t>(replyEngine.SentencePool().Count());
    }
    state.counters["sentences"] = static_cast<double>(quotes);
}
BENCHMARK(ComposeReplyAnswerAll)->Unit(benchmark::kMillisecond);

void ReadAndNormalise(benchmark::State& state)
{
    const engine::Text text = bench::RussianPost(Large);
    // mkstemp replaces the XXXXXX in path itself, and the descriptor is closed at once because the
    // file is then written by its name.
    char path[] = "/tmp/kolkomet-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    ::close(fd);
    storage::WriteTextFile(path, text);
    for (auto _ : state) {
        // The timed work is the read together with the line-break normalising; RussianPost writes
        // CR LF breaks.
        const auto loaded = engine::NormaliseLineBreaks(storage::ReadTextFile(path));
        benchmark::DoNotOptimize(loaded);
    }
    ::unlink(path);
    // The bytes counted are the UTF-16 size of the text, not the file's size on disk.
    SetUtf16Bytes(state, text.size());
}
BENCHMARK(ReadAndNormalise)->Unit(benchmark::kMillisecond);

} // namespace
