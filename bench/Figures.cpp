// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Figures.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace bench {

namespace {

class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, Figure> figures;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The base reporter prints first, so the console output stays as the library's.
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the median stands for the benchmark.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Errored runs are skipped, and so are aggregates other than the median, such as mean
            // and stddev.
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) {
                continue;
            }
            Figure figure;
            // Dividing by the unit's multiplier turns the run's time into seconds.
            figure.seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [name, counter] : run.counters) {
                figure.counters[name] = counter.value;
            }
            // The counter exists only where a benchmark called SetBytesProcessed; otherwise
            // bytesPerSecond stays 0.
            if (const auto bytes = run.counters.find("bytes_per_second");
                bytes != run.counters.end()) {
                figure.bytesPerSecond = bytes->second;
            }
            // The median is stored under its run name without the aggregate suffix, the same key a
            // run without repetitions gets, so callers look both up alike.
            figures[median ? run.run_name.str() : run.benchmark_name()] = figure;
        }
    }
};

} // namespace

std::map<std::string, Figure> RunBenchmarks(int argc, char** argv)
{
    // Initialize takes the library's own flags out of argc and argv before the run.
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nFigures against their targets\n");
    return reporter.figures;
}

std::string Format(const char* format, double value)
{
    char text[64];
    // Output longer than 63 characters is cut off by snprintf.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void PrintFigure(const std::string& what, const std::string& figure)
{
    // The label is padded to 66 columns and the figure right-aligned in 10, so the summary lines
    // form columns.
    std::printf("  %-66s %10s\n", what.c_str(), figure.c_str());
}

void PrintTarget(const std::string& what, const std::string& figure, const std::string& target,
                 bool met)
{
    std::printf("  %-66s %10s  (%s): %s\n", what.c_str(), figure.c_str(), target.c_str(),
                met ? "met" : "NOT MET");
}

} // namespace bench
