// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs the core benchmarks and prints each figure beside its target.

#include "Figures.h"

using bench::Format;

// Looks up named benchmark figures from bench::RunBenchmarks and prints each throughput or time
// beside its target, or as a bare ratio. Each group prints only when every figure it checks has
// positive seconds. The program returns 0 whether or not the targets are met.
int main(int argc, char** argv)
{
    auto figures = bench::RunBenchmarks(argc, argv);
    // MB is decimal, so "150 MB/s" means 150e6 bytes per second.
    constexpr double MB = 1e6;
    // The two text sizes differ by 1572864 / 153600 = 10.24, the factor the 3 MB / 300 KB time
    // ratio is printed beside.
    const bench::Figure split300 = figures["SplitSentences/153600"];
    const bench::Figure split3 = figures["SplitSentences/1572864"];
    const bench::Figure base300 = figures["CopyAndCountTerminators/153600"];
    const bench::Figure base3 = figures["CopyAndCountTerminators/1572864"];
    if (split300.seconds > 0 && split3.seconds > 0) {
        bench::PrintTarget("SplitSentences, 300 KB",
                           Format("%.0f MB/s", split300.bytesPerSecond / MB), "at least 150 MB/s",
                           split300.bytesPerSecond >= 150 * MB);
        bench::PrintTarget("SplitSentences, 3 MB", Format("%.0f MB/s", split3.bytesPerSecond / MB),
                           "at least 150 MB/s", split3.bytesPerSecond >= 150 * MB);
        bench::PrintFigure("SplitSentences, 3 MB time / 300 KB time (the texts' sizes: 10.24)",
                           Format("%.2f", split3.seconds / split300.seconds));
    }
    if (split300.seconds > 0 && base300.seconds > 0 && base3.seconds > 0) {
        bench::PrintFigure("SplitSentences time / copy-and-count baseline, 300 KB",
                           Format("%.1f", split300.seconds / base300.seconds));
        bench::PrintFigure("SplitSentences time / copy-and-count baseline, 3 MB",
                           Format("%.1f", split3.seconds / base3.seconds));
        // If the splitter's time ratio is 10.24 and the baseline's is 9.0, growth is 10.24 / 9.0 ≈
        // 1.14, which meets the 1.25 target.
        const double baseGrowth = base3.seconds / base300.seconds;
        bench::PrintFigure("Baseline, 3 MB time / 300 KB time", Format("%.2f", baseGrowth));
        // A text ten times the size leaves the caches: a plain copy grows a little faster than
        // the text too, and the splitter may grow no faster than it.
        const double growth = split3.seconds / split300.seconds / baseGrowth;
        bench::PrintTarget("  SplitSentences' growth / the baseline's", Format("%.2f", growth),
                           "at most 1.25", growth <= 1.25);
    }
    if (const bench::Figure compose = figures["ComposeReplyAnswerAll"]; compose.seconds > 0) {
        // Seconds are scaled by 1e3 for display, and the 10 ms target is checked as 0.010 seconds.
        bench::PrintTarget("ComposeReply, answer all, 300 KB post, 1,000 arguments",
                           Format("%.2f ms", compose.seconds * 1e3), "under 10 ms",
                           compose.seconds < 0.010);
    }
    if (const bench::Figure read = figures["ReadAndNormalise"]; read.seconds > 0) {
        bench::PrintTarget("ReadTextFile + NormaliseLineBreaks, 3 MB",
                           Format("%.0f MB/s", read.bytesPerSecond / MB), "at least 300 MB/s",
                           read.bytesPerSecond >= 300 * MB);
    }
    return 0;
}
