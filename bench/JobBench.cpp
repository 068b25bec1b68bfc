// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The tool's whole job on a big post, in fresh processes, against the floor for that job:
// kolkomet-job-floor, which reads the same post file once, decodes it, encodes a reply of the
// tool's reply's size and writes it once, and does nothing more.
// Both work in a memory-backed folder where there is one, so the disk does not count. The
// small job, a 3 KB post with the sample texts, is held against a program that links the
// same libraries and does nothing. Times are processor time, user and system, of the child;
// a job and its floor run in turns, and their ratio is the median of the ratios of each pair.

#include "Corpus.h"
#include "Figures.h"
#include "engine/Utf.h"
#include "storage/TextFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string g_self;
std::string g_folder;
constexpr std::size_t BigPostUnits = 127 << 20;
// The wall time the tool took before the big-text work, on this machine: 220 ms for this job.
constexpr double ToolSecondsBefore = 0.220;

struct ChildRun
{
    double seconds = 0;    // wall time
    double cpuSeconds = 0; // user and system time
    double peakBytes = 0;
    bool ok = false;
};

// Runs a command to its end, its standard input from input when one is named.
ChildRun Spawn(std::vector<std::string> arguments, const std::string& input = {})
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    }
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return {};
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    const auto cpu = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    return {std::chrono::duration<double>(end - start).count(),
            cpu(usage.ru_utime) + cpu(usage.ru_stime),
            static_cast<double>(usage.ru_maxrss) * 1024.0,
            WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

std::uint64_t FileSize(const std::string& path)
{
    struct stat info
    {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The middle one of the figures.
double Median(std::vector<double> figures)
{
    if (figures.empty()) {
        return 0;
    }
    std::nth_element(figures.begin(), figures.begin() + std::ptrdiff_t(figures.size() / 2),
                     figures.end());
    return figures[figures.size() / 2];
}

// Runs a command once an iteration, its wall time as the iteration's, the median of its
// processor times as cpu_seconds and its peak memory as peak_bytes; says whether every run
// went well.
bool RunChild(benchmark::State& state, const std::vector<std::string>& arguments,
              const std::string& input = {})
{
    double peak = 0;
    std::vector<double> cpu;
    for (auto _ : state) {
        const ChildRun run = Spawn(arguments, input);
        if (!run.ok) {
            state.SkipWithError("the child failed");
            return false;
        }
        state.SetIterationTime(run.seconds);
        cpu.push_back(run.cpuSeconds);
        peak = std::max(peak, run.peakBytes);
    }
    state.counters["cpu_seconds"] = Median(cpu);
    state.counters["peak_bytes"] = peak;
    return true;
}

// Runs a job and its floor in turns, each iteration both in an order that alternates: the
// job's wall time as the iteration's, and as counters the medians of the job's and the floor's
// processor and wall times, the medians of the ratios of each pair (cpu_ratio, wall_ratio),
// and the job's peak memory. The speed of this kind of virtual machine drifts by a third from
// one second to the next, so two batches run one after the other would compare the drift,
// not the programs. Says whether every run went well.
bool InTurns(benchmark::State& state, const std::vector<std::string>& job,
             const std::vector<std::string>& floor)
{
    std::vector<double> jobCpu;
    std::vector<double> floorCpu;
    std::vector<double> floorWall;
    std::vector<double> cpuRatios;
    std::vector<double> wallRatios;
    double peak = 0;
    bool jobFirst = false;
    for (auto _ : state) {
        jobFirst = !jobFirst;
        const ChildRun first = Spawn(jobFirst ? job : floor);
        const ChildRun second = Spawn(jobFirst ? floor : job);
        const ChildRun& ofJob = jobFirst ? first : second;
        const ChildRun& ofFloor = jobFirst ? second : first;
        if (!ofJob.ok || !ofFloor.ok || ofFloor.cpuSeconds <= 0 || ofFloor.seconds <= 0) {
            state.SkipWithError("a child failed");
            return false;
        }
        state.SetIterationTime(ofJob.seconds);
        jobCpu.push_back(ofJob.cpuSeconds);
        floorCpu.push_back(ofFloor.cpuSeconds);
        floorWall.push_back(ofFloor.seconds);
        cpuRatios.push_back(ofJob.cpuSeconds / ofFloor.cpuSeconds);
        wallRatios.push_back(ofJob.seconds / ofFloor.seconds);
        peak = std::max(peak, ofJob.peakBytes);
    }
    state.counters["cpu_seconds"] = Median(jobCpu);
    state.counters["floor_cpu_seconds"] = Median(floorCpu);
    state.counters["floor_seconds"] = Median(floorWall);
    state.counters["cpu_ratio"] = Median(cpuRatios);
    state.counters["wall_ratio"] = Median(wallRatios);
    state.counters["peak_bytes"] = peak;
    return true;
}

// The 3 MB job against its floor, a process that reads the same post file once, decodes it,
// encodes a reply of the same size and writes it once.
void ToolWholeJob(benchmark::State& state)
{
    const std::vector<std::string> tool = {KOLKOMET_CLI,  "--seed",
                                           "3",           "--answer-all",
                                           "--name",      "Вася",
                                           "--text",      g_folder + "post.txt",
                                           "--arguments", g_folder + "arguments.txt",
                                           "--additions", g_folder + "additions.txt",
                                           "--output",    g_folder + "reply.txt"};
    // Once first, for the floor to know the size of the reply.
    if (!Spawn(tool).ok) {
        state.SkipWithError("the tool failed");
        return;
    }
    const std::string replyBytes = std::to_string(FileSize(g_folder + "reply.txt"));
    if (InTurns(state, tool,
                {KOLKOMET_JOB_FLOOR, g_folder + "post.txt", g_folder + "floor.txt", replyBytes})) {
        state.counters["post_bytes"] = static_cast<double>(FileSize(g_folder + "post.txt"));
        state.counters["reply_bytes"] = static_cast<double>(FileSize(g_folder + "reply.txt"));
    }
}
BENCHMARK(ToolWholeJob)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

// A 3 KB post answered with the sample arguments, additions and name, against the floor of
// such a job: a program that links what the tool links and does nothing.
void ToolSmallJob(benchmark::State& state)
{
    InTurns(state,
            {KOLKOMET_CLI, "--seed", "3", "--folder", KOLKOMET_EXAMPLES, "--text",
             g_folder + "small-post.txt", "--output", g_folder + "small-reply.txt"},
            {KOLKOMET_EMPTY_PROGRAM});
}
BENCHMARK(ToolSmallJob)->UseManualTime()->Iterations(301)->Unit(benchmark::kMillisecond);

// A post of 255 MB of UTF-8 (the most a text may hold is 256 MB) on standard input, the reply
// to a file.
void ToolBigInput(benchmark::State& state)
{
    if (RunChild(state,
                 {KOLKOMET_CLI, "--seed", "3", "--text", "-", "--arguments",
                  g_folder + "arguments.txt", "--additions", g_folder + "additions.txt", "--output",
                  g_folder + "big.txt"},
                 g_folder + "big-post.txt")) {
        state.counters["reply_bytes"] = static_cast<double>(FileSize(g_folder + "big.txt") - 2);
    }
    ::unlink((g_folder + "big.txt").c_str());
}
BENCHMARK(ToolBigInput)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A hundred thousand replies to the sample texts into one file.
void ToolManyRepliesToAFile(benchmark::State& state)
{
    if (RunChild(state, {KOLKOMET_CLI, "--seed", "3", "--folder", KOLKOMET_EXAMPLES, "--count",
                         "100000", "--output", g_folder + "many.txt"})) {
        state.counters["file_bytes"] = static_cast<double>(FileSize(g_folder + "many.txt"));
    }
    ::unlink((g_folder + "many.txt").c_str());
}
BENCHMARK(ToolManyRepliesToAFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

std::string MakeFolder()
{
    char path[] = "/dev/shm/kolkomet-job-XXXXXX";
    if (::access("/dev/shm", W_OK) != 0) {
        std::strcpy(path, "/tmp/kolkomet-job-XXXXXX");
    }
    const char* made = ::mkdtemp(path);
    return made ? std::string(made) + "/" : std::string();
}

// The files of the jobs; the big post only when withBigPost.
void WriteJob(const std::string& folder, bool withBigPost = true)
{
    storage::WriteTextFile(folder + "post.txt", bench::RussianPost(1536 * 1024));
    storage::WriteTextFile(folder + "small-post.txt", bench::RussianPost(1536));
    storage::WriteTextFile(folder + "arguments.txt", bench::Arguments(1000));
    engine::Text additions;
    for (int i = 0; i < 100; ++i) {
        additions += u"Добавка номер " + engine::Text(1, static_cast<char16_t>(u'а' + i % 32)) +
                     engine::Text(1, static_cast<char16_t>(u'0' + i % 10)) + u".\r\n";
    }
    storage::WriteTextFile(folder + "additions.txt", additions);
    // Made by a process of its own: a child's peak memory counts that of the process it was
    // spawned from.
    if (withBigPost && !Spawn({g_self, "--write-big-post", folder + "big-post.txt"}).ok) {
        std::exit(1);
    }
}

// The big post as UTF-8, a little under 255 MB.
int WriteBigPost(const std::string& path)
{
    const std::string utf8 = engine::ToUtf8(bench::RussianPost(BigPostUnits));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written =
        fd >= 0 && ::write(fd, utf8.data(), utf8.size()) == static_cast<ssize_t>(utf8.size());
    return fd >= 0 && written && ::close(fd) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--write-big-post") {
        return WriteBigPost(argv[2]);
    }
    // The 3 MB and 3 KB jobs' files in a folder, to run the tool on by hand or in a profiler.
    if (argc == 3 && std::string(argv[1]) == "--write-job") {
        WriteJob(std::string(argv[2]) + "/", false);
        return 0;
    }
    g_self = "/proc/self/exe";
    char self[4096] = {};
    if (const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1); length > 0) {
        g_self.assign(self, static_cast<std::size_t>(length));
    }
    g_folder = MakeFolder();
    WriteJob(g_folder);
    auto figures = bench::RunBenchmarks(argc, argv);
    using bench::Format;
    const auto times = [](double cpu, double wall, const char* format) {
        return Format(format, cpu * 1e3) + " cpu, " + Format(format, wall * 1e3) + " wall";
    };
    // A job and its floor, run in turns, with the target for the ratio of processor times.
    const auto inTurns = [&times](const bench::Figure& job, const char* floorWhat,
                                  const char* jobWhat, const char* format, double most) {
        const auto& counters = job.counters;
        bench::PrintFigure(floorWhat, times(counters.at("floor_cpu_seconds"),
                                            counters.at("floor_seconds"), format));
        bench::PrintFigure(jobWhat, times(counters.at("cpu_seconds"), job.seconds, format));
        const double ratio = counters.at("cpu_ratio");
        bench::PrintTarget("  its processor time / the floor's, run in turns",
                           Format("%.2f", ratio), "at most " + Format("%g", most), ratio <= most);
        bench::PrintFigure("  its wall time / the floor's, run in turns",
                           Format("%.2f", counters.at("wall_ratio")));
    };
    const bench::Figure tool = figures["ToolWholeJob/iterations:9/manual_time"];
    if (tool.seconds > 0) {
        inTurns(
            tool, "Floor: read the 3 MB post once, decode, encode and write a reply's size once",
            "kolkomet-cli, 3 MB post, answer all, 1,000 arguments, 100 additions", "%.1f ms", 2);
        bench::PrintTarget("  its wall time / 220 ms wall before the work on big texts",
                           Format("%.2f", tool.seconds / ToolSecondsBefore), "at most 0.25",
                           tool.seconds <= ToolSecondsBefore / 4);
        const double data = tool.counters.at("post_bytes") + tool.counters.at("reply_bytes");
        bench::PrintTarget("  its peak memory / (post + reply bytes)",
                           Format("%.2f", tool.counters.at("peak_bytes") / data), "at most 3",
                           tool.counters.at("peak_bytes") <= 3 * data);
    }
    const bench::Figure small = figures["ToolSmallJob/iterations:301/manual_time"];
    if (small.seconds > 0) {
        inTurns(small, "Floor: a program that links the tool's libraries and does nothing",
                "kolkomet-cli, 3 KB post with the sample texts", "%.2f ms", 1.2);
    }
    const bench::Figure big = figures["ToolBigInput/iterations:3/manual_time"];
    if (big.seconds > 0) {
        const double post = 2.0 * BigPostUnits;
        const double reply = big.counters.at("reply_bytes");
        bench::PrintFigure("kolkomet-cli, 255 MB of UTF-8 on standard input, reply to a file",
                           Format("%.0f ms", big.seconds * 1e3) + ", peak " +
                               Format("%.0f MB", big.counters.at("peak_bytes") / 1e6) + ", post " +
                               Format("%.0f MB", post / 1e6) + " and reply " +
                               Format("%.0f MB", reply / 1e6) + " in UTF-16");
        bench::PrintTarget("  its peak memory / (3 x post + reply, in UTF-16)",
                           Format("%.2f", big.counters.at("peak_bytes") / (3 * post + reply)),
                           "at most 1", big.counters.at("peak_bytes") <= 3 * post + reply);
    }
    const bench::Figure many = figures["ToolManyRepliesToAFile/iterations:3/manual_time"];
    if (many.seconds > 0) {
        bench::PrintTarget("kolkomet-cli --count 100000 --output FILE on the samples, peak memory",
                           Format("%.1f MB", many.counters.at("peak_bytes") / 1e6) + " for " +
                               Format("%.0f MB", many.counters.at("file_bytes") / 1e6),
                           "at most 32 MB", many.counters.at("peak_bytes") <= 32e6);
    }
    for (const char* name : {"post.txt", "arguments.txt", "additions.txt", "reply.txt", "floor.txt",
                             "big-post.txt", "small-post.txt", "small-reply.txt"}) {
        ::unlink((g_folder + name).c_str());
    }
    ::rmdir(g_folder.c_str());
    return 0;
}
