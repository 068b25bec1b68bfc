// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <map>
#include <string>

namespace bench {

struct Figure
{
    double seconds = 0; // per iteration
    double bytesPerSecond = 0;
    std::map<std::string, double> counters; // the benchmark's own counters
};

// Runs the benchmarks the command line selects, printing them as they finish, and returns
// their figures by benchmark name.
std::map<std::string, Figure> RunBenchmarks(int argc, char** argv);

// A figure as printf would print it with format.
std::string Format(const char* format, double value);

// A line of the summary for a figure without a target.
void PrintFigure(const std::string& what, const std::string& figure);

// One line of the summary: what was measured, the figure, the target, and whether it is met.
void PrintTarget(const std::string& what, const std::string& figure, const std::string& target,
                 bool met);

} // namespace bench
