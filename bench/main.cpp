// Runs the benchmarks and prints each figure beside its target.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

struct Figure
{
    double seconds = 0; // per iteration
    double bytesPerSecond = 0;
};

class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, Figure> figures;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                continue;
            }
            Figure figure;
            figure.seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (const auto bytes = run.counters.find("bytes_per_second");
                bytes != run.counters.end()) {
                figure.bytesPerSecond = bytes->second;
            }
            figures[run.benchmark_name()] = figure;
        }
    }
};

const char* Verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& f = reporter.figures;
    const auto get = [&](const std::string& name) {
        const auto found = f.find(name);
        return found == f.end() ? Figure{} : found->second;
    };
    constexpr double MB = 1e6;
    std::printf("\nFigures against their targets\n");
    const Figure split300 = get("SplitSentences/153600");
    const Figure split3 = get("SplitSentences/1572864");
    if (split300.seconds > 0 && split3.seconds > 0) {
        const double ratio = split3.seconds / split300.seconds;
        std::printf("  SplitSentences 300 KB: %8.1f MB/s (at least 150): %s\n",
                    split300.bytesPerSecond / MB, Verdict(split300.bytesPerSecond >= 150 * MB));
        std::printf("  SplitSentences 3 MB:   %8.1f MB/s (at least 150): %s\n",
                    split3.bytesPerSecond / MB, Verdict(split3.bytesPerSecond >= 150 * MB));
        std::printf("  3 MB time / 300 KB time: %.2f (at most 12): %s\n", ratio,
                    Verdict(ratio <= 12));
        const Figure base300 = get("CopyAndCountTerminators/153600");
        const Figure base3 = get("CopyAndCountTerminators/1572864");
        if (base300.seconds > 0 && base3.seconds > 0) {
            std::printf("  splitter time / copy-and-count baseline: %.1f (300 KB), %.1f (3 MB)\n",
                        split300.seconds / base300.seconds, split3.seconds / base3.seconds);
        }
    }
    if (const Figure compose = get("ComposeReplyAnswerAll"); compose.seconds > 0) {
        std::printf(
            "  ComposeReply, answer all, 300 KB post, 1,000 arguments: %.2f ms (under 10): %s\n",
            compose.seconds * 1e3, Verdict(compose.seconds < 0.010));
    }
    if (const Figure read = get("ReadAndNormalise"); read.seconds > 0) {
        std::printf("  ReadTextFile + NormaliseLineBreaks, 3 MB: %.1f MB/s (at least 300): %s\n",
                    read.bytesPerSecond / MB, Verdict(read.bytesPerSecond >= 300 * MB));
    }
    benchmark::Shutdown();
    return 0;
}
