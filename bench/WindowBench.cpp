// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's benchmarks, on the offscreen platform: start-up to the window shown, big texts
// in and out of an editor, and the longest the event loop is held by Generate and the
// autosave.

#include "Corpus.h"
#include "Figures.h"
#include "storage/TextFile.h"
#include "ui/EditorText.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

std::string g_probe;
std::string g_hello;

// From process start until the probe says its window is shown.
void StartupToWindowShown(benchmark::State& state)
{
    for (auto _ : state) {
        int output[2];
        if (::pipe(output) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        char* arguments[] = {g_probe.data(), nullptr};
        const auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        const int spawned =
            posix_spawn(&child, g_probe.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        char line[16] = {};
        const ssize_t got = spawned == 0 ? ::read(output[0], line, sizeof line - 1) : -1;
        const auto shown = std::chrono::steady_clock::now();
        ::close(output[0]);
        int status = 0;
        if (spawned == 0) {
            ::waitpid(child, &status, 0);
        }
        if (got <= 0 || std::string(line).rfind("shown", 0) != 0) {
            state.SkipWithError("the probe did not show its window");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    }
}
BENCHMARK(StartupToWindowShown)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The window over an empty temporary folder, shown.
struct ShownWindow
{
    QTemporaryDir folder;
    ui::TForm1 form{folder.path().toStdString() + "/"};

    ShownWindow()
    {
        form.show();
        QCoreApplication::processEvents();
        form.Work().BeforeInput();
    }
};

// Setting a whole text into an editor and reading it back as CR LF text.
void EditorSetAndReadBack(benchmark::State& state)
{
    ShownWindow window;
    ui::TForm1& form = window.form;
    const engine::Text text = bench::RussianPost(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        ui::SetEditorText(form.Memo1, text);
        const engine::Text back = ui::EditorText(form.Memo1);
        benchmark::DoNotOptimize(back);
        if (back.size() != text.size()) {
            state.SkipWithError("the text came back changed");
            return;
        }
    }
    ui::SetEditorText(form.Memo1, u"");
}
BENCHMARK(EditorSetAndReadBack)->Arg(150 * 1024)->Arg(1536 * 1024)->Unit(benchmark::kMillisecond);

// The texts a Generate benchmark answers: a post of units code units, 1,000 arguments, answer
// all.
void PrepareGenerate(ui::TForm1& form, std::size_t units)
{
    ui::SetEditorText(form.Memo1, bench::RussianPost(units));
    ui::SetEditorText(form.Memo2, bench::Arguments(1000));
    ui::SetEditorText(form.Memo3, u"Бугага. Ну-ну. Зачот. Учи албанский.");
    form.CheckBox2->setChecked(true);
}

// The reply is in the result editor and its page shows.
bool ReplyShown(const ui::TForm1& form)
{
    return form.PageControl1->currentWidget() == form.TsResult && !ui::EditorIsEmpty(form.Memo4) &&
           !form.Work().ShowingReply();
}

// Generate in the real window: a post of state.range(0) code units, answer all, 1,000
// arguments, until the reply is in the result editor and its page shows.
void GenerateInTheWindow(benchmark::State& state)
{
    ShownWindow window;
    ui::TForm1& form = window.form;
    PrepareGenerate(form, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        form.ShowPage(form.TabSheet1);
        form.RunCommand([&form] { form.Generate1Execute(); });
        form.Work().FinishReply();
        if (!ReplyShown(form)) {
            state.SkipWithError("no reply on the result page");
            return;
        }
    }
    form.FormDestroy();
}
BENCHMARK(GenerateInTheWindow)->Arg(150 * 1024)->Arg(1536 * 1024)->Unit(benchmark::kMillisecond);

// The save a pause after typing makes: a 3 MB post changed by one key, written atomically.
void AutosaveOfABigText(benchmark::State& state)
{
    ShownWindow window;
    ui::TForm1& form = window.form;
    ui::SetEditorText(form.Memo1, bench::RussianPost(1536 * 1024));
    form.Work().SaveAsked();
    form.Work().FinishSaves();
    for (auto _ : state) {
        state.PauseTiming();
        QTextCursor cursor = form.Memo1->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("ж"));
        state.ResumeTiming();
        form.Work().SaveAsked();
        form.Work().FinishSaves();
    }
    form.FormDestroy();
}
BENCHMARK(AutosaveOfABigText)->Unit(benchmark::kMillisecond);

// The longest time in seconds that the event loop went without turning, from queueing start
// into it until done() holds: a precise 1 ms timer notes each turn.
double LongestBlock(const std::function<void()>& start, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    const auto turned = [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    };
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, turned);
    tick.start();
    QTimer::singleShot(0, start);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        turned();
    }
    return static_cast<double>(longest) / 1e9;
}

// Generate on a post of state.range(0) code units, answer all, 1,000 arguments, started from
// the event loop: the longest the loop is held until the reply is on the result page.
void GenerateHoldsTheLoop(benchmark::State& state)
{
    ShownWindow window;
    ui::TForm1& form = window.form;
    PrepareGenerate(form, static_cast<std::size_t>(state.range(0)));
    double longest = 0;
    double first = -1;
    for (auto _ : state) {
        form.ShowPage(form.TabSheet1);
        ui::SetEditorText(form.Memo4, u"");
        const double held =
            LongestBlock([&form] { form.RunCommand([&form] { form.Generate1Execute(); }); },
                         [&form] { return ReplyShown(form); });
        state.SetIterationTime(held);
        longest = std::max(longest, held);
        first = first < 0 ? held : first;
    }
    state.counters["longest_s"] = longest;
    state.counters["first_s"] = first;
    form.FormDestroy();
}
BENCHMARK(GenerateHoldsTheLoop)
    ->Arg(150 * 1024)
    ->Arg(1536 * 1024)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Generate on a post of state.range(0) code units and a key at once, as a user types on: the
// key waits for the reply; the longest the loop is held until both are in.
void GenerateThenAKeyHoldsTheLoop(benchmark::State& state)
{
    ShownWindow window;
    ui::TForm1& form = window.form;
    PrepareGenerate(form, static_cast<std::size_t>(state.range(0)));
    double longest = 0;
    for (auto _ : state) {
        form.ShowPage(form.TabSheet1);
        ui::SetEditorText(form.Memo4, u"");
        bool keyIn = false;
        const double held = LongestBlock(
            [&form, &keyIn] {
                form.RunCommand([&form] { form.Generate1Execute(); });
                QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
                QApplication::sendEvent(form.ActiveEditor(), &key);
                keyIn = true;
            },
            [&form, &keyIn] { return keyIn && ReplyShown(form); });
        state.SetIterationTime(held);
        longest = std::max(longest, held);
    }
    state.counters["longest_s"] = longest;
    form.FormDestroy();
}
BENCHMARK(GenerateThenAKeyHoldsTheLoop)
    ->Arg(1536 * 1024)
    ->Arg(25 * 1024 * 1024)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The autosave of a post of state.range(0) code units changed by one key, asked for from the
// event loop: the longest the loop is held until the file is replaced.
void AutosaveHoldsTheLoop(benchmark::State& state)
{
    ShownWindow window;
    ui::TForm1& form = window.form;
    ui::SetEditorText(form.Memo1, bench::RussianPost(static_cast<std::size_t>(state.range(0))));
    form.Work().SaveAsked();
    form.Work().FinishSaves();
    const std::string path = window.folder.path().toStdString() + "/Text.txt";
    const auto inode = [&path] {
        struct stat info
        {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    double longest = 0;
    for (auto _ : state) {
        QTextCursor cursor = form.Memo1->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("ж"));
        const ino_t before = inode();
        const double held =
            LongestBlock([&form] { form.Work().SaveAsked(); },
                         [&] { return inode() != before && !form.Work().SaveUnderWay(); });
        state.SetIterationTime(held);
        longest = std::max(longest, held);
    }
    state.counters["longest_s"] = longest;
    form.FormDestroy();
}
BENCHMARK(AutosaveHoldsTheLoop)
    ->Arg(1536 * 1024)
    ->Arg(25 * 1024 * 1024)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The processor time of the whole process so far, in seconds.
double ProcessorTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A folder of working files with a post and a result of units code units each.
void WriteBigTexts(const QTemporaryDir& folder, std::size_t units)
{
    const std::string path = folder.path().toStdString() + "/";
    const engine::Text post = bench::RussianPost(units);
    storage::WriteTextFile(path + "Text.txt", post);
    storage::WriteTextFile(path + "Result.txt", post);
    storage::WriteTextFile(path + "Arguments.txt", bench::Arguments(1000));
}

// The window over big texts, and what a user does with them: the processor time until the
// window shows, and the longest the event loop is held while the texts go in, through page
// switches, typing as the autosave falls due, and the end's Esc (until the window is hidden).
// In seconds on standard output: "empty-start big-start loading pages typing esc-hidden
// esc-whole".
int BigTexts(std::size_t units)
{
    double empty = 0;
    {
        QTemporaryDir folder;
        const double before = ProcessorTime();
        ui::TForm1 form{folder.path().toStdString() + "/"};
        form.show();
        QCoreApplication::processEvents();
        empty = ProcessorTime() - before;
    }
    QTemporaryDir folder;
    WriteBigTexts(folder, units);
    const double before = ProcessorTime();
    ui::TForm1 form{folder.path().toStdString() + "/"};
    form.show();
    QCoreApplication::processEvents();
    const double big = ProcessorTime() - before;
    const double loading = LongestBlock([] {}, [&form] { return !form.Work().Loading(); });

    int switches = 0;
    std::function<void()> next = [&] {
        form.PageControl1->setCurrentIndex((form.PageControl1->currentIndex() + 1) % 4);
        if (++switches < 8) {
            QTimer::singleShot(0, next);
        }
    };
    const double pages = LongestBlock(next, [&switches] { return switches >= 8; });

    form.ShowPage(form.TabSheet1);
    int typed = 0;
    std::function<void()> key = [&] {
        QTextCursor cursor = form.Memo1->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("ж"));
        if (++typed % 5 == 0) {
            form.Work().SaveAsked(); // the autosave falls due as the user types
        }
        if (typed < 30) {
            QTimer::singleShot(0, key);
        }
    };
    const double typing =
        LongestBlock(key, [&] { return typed >= 30 && !form.Work().SaveUnderWay(); });

    QTextCursor cursor = form.Memo1->textCursor();
    cursor.insertText(QStringLiteral("ж"));
    QElapsedTimer clock;
    double hidden = -1;
    struct HideWatch : QObject
    {
        QElapsedTimer& clock;
        double& hidden;
        HideWatch(QElapsedTimer& c, double& h) : clock(c), hidden(h) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide && hidden < 0) {
                hidden = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            }
            return false;
        }
    } watch(clock, hidden);
    form.installEventFilter(&watch);
    clock.start();
    form.SaveBeforeTheEnd();
    const double whole = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    form.removeEventFilter(&watch);
    std::printf("%.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", empty, big, loading, pages, typing, hidden,
                whole);
    return 0;
}

// The two first Generates of a fresh process on a post of units code units, each the
// longest block and the whole time: "first-block first-total second-block second-total" in
// seconds on standard output.
int FirstGenerates(std::size_t units)
{
    ShownWindow window;
    ui::TForm1& form = window.form;
    PrepareGenerate(form, units);
    for (int run = 0; run < 2; ++run) {
        form.ShowPage(form.TabSheet1);
        QElapsedTimer clock;
        clock.start();
        const double held =
            LongestBlock([&form] { form.RunCommand([&form] { form.Generate1Execute(); }); },
                         [&form] { return ReplyShown(form); });
        std::printf("%.6f %.6f ", held, static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
    std::puts("");
    form.FormDestroy();
    return 0;
}

// One fresh process of program, to its end: the processor time it took (user and system),
// and the wall time from its start until it said "shown"; false where it did not say so.
bool RunUntilShown(const std::string& program, double& processor, double& shown)
{
    int output[2];
    if (::pipe(output) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    // Both say the same about the platform on standard error; it is not read.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string name = program;
    char* arguments[] = {name.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    char line[16] = {};
    const ssize_t got = spawned == 0 ? ::read(output[0], line, sizeof line - 1) : -1;
    shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(output[0]);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    processor = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return got > 0 && std::string(line).rfind("shown", 0) == 0 && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The smallest and the middle of figures.
std::pair<double, double> MinAndMedian(std::vector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    return {figures.front(), figures[figures.size() / 2]};
}

// The start of the program against a plain Qt program of its window's shape, in fresh
// processes taken by turns: the probe is copied into an empty temporary folder, so that its
// working texts are that folder's; from the second start on it finds there the empty texts the
// one before it left, as a user's start finds the last one's.
void CompareStartWithHello(int pairs)
{
    QTemporaryDir folder;
    const QString probe = folder.filePath(QStringLiteral("kolkomet-startup-probe"));
    if (!folder.isValid() || !QFile::copy(QString::fromStdString(g_probe), probe)) {
        std::printf("  the probe could not be copied into a temporary folder\n");
        return;
    }
    const std::string probePath = probe.toStdString();
    std::vector<double> probeTimes, helloTimes, probeShown, helloShown;
    for (int pair = 0; pair < pairs; ++pair) {
        double processor = 0;
        double shown = 0;
        if (!RunUntilShown(probePath, processor, shown)) {
            std::printf("  the probe did not show its window\n");
            return;
        }
        probeTimes.push_back(processor);
        probeShown.push_back(shown);
        if (!RunUntilShown(g_hello, processor, shown)) {
            std::printf("  the Qt hello did not show its window\n");
            return;
        }
        helloTimes.push_back(processor);
        helloShown.push_back(shown);
    }
    using bench::Format;
    const auto [probeMin, probeMedian] = MinAndMedian(probeTimes);
    const auto [helloMin, helloMedian] = MinAndMedian(helloTimes);
    const auto [probeShownMin, probeShownMedian] = MinAndMedian(probeShown);
    const auto [helloShownMin, helloShownMedian] = MinAndMedian(helloShown);
    const double ratioMin = probeMin / helloMin;
    const double ratioMedian = probeMedian / helloMedian;
    bench::PrintFigure("Start, processor time: the program, least and median",
                       Format("%.1f", probeMin * 1e3) + Format(" / %.1f ms", probeMedian * 1e3));
    bench::PrintFigure("  a Qt hello of the window's shape, least and median",
                       Format("%.1f", helloMin * 1e3) + Format(" / %.1f ms", helloMedian * 1e3));
    bench::PrintTarget("  the program against the hello, least and median",
                       Format("%.2fx", ratioMin) + Format(" / %.2fx", ratioMedian), "within 1.15x",
                       ratioMin <= 1.15 && ratioMedian <= 1.15);
    bench::PrintFigure("  until shown (wall): the program against the hello, least/median",
                       Format("%.2fx", probeShownMin / helloShownMin) +
                           Format(" / %.2fx", probeShownMedian / helloShownMedian));
}

// Runs this program with arguments and gives what it wrote on standard output.
std::string RunSelf(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int output[2];
    if (::pipe(output) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string got;
    char bytes[256];
    for (ssize_t n; spawned == 0 && (n = ::read(output[0], bytes, sizeof bytes)) > 0;) {
        got.append(bytes, static_cast<std::size_t>(n));
    }
    ::close(output[0]);
    int status = 0;
    if (spawned == 0) {
        ::waitpid(child, &status, 0);
    }
    return got;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_probe = std::string(KOLKOMET_PROBE);
    g_hello = std::string(KOLKOMET_HELLO);
    if (argc == 3 && std::string(argv[1]) == "--start-against-hello") {
        CompareStartWithHello(std::stoi(argv[2]));
        return 0;
    }
    QApplication application(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--first-generates") {
        return FirstGenerates(std::stoul(argv[2]));
    }
    if (argc == 3 && std::string(argv[1]) == "--big-texts") {
        return BigTexts(std::stoul(argv[2]));
    }
    auto figures = bench::RunBenchmarks(argc, argv);
    using bench::Format;
    if (const auto startup = figures["StartupToWindowShown/iterations:20/manual_time"];
        startup.seconds > 0) {
        bench::PrintTarget("Process start to the window shown (offscreen)",
                           Format("%.0f ms", startup.seconds * 1e3), "within 300 ms",
                           startup.seconds <= 0.300);
    }
    CompareStartWithHello(20);
    if (const auto small = figures["EditorSetAndReadBack/153600"]; small.seconds > 0) {
        bench::PrintFigure("300 KB text set into an editor and read back",
                           Format("%.1f ms", small.seconds * 1e3));
    }
    if (const auto large = figures["EditorSetAndReadBack/1572864"]; large.seconds > 0) {
        bench::PrintTarget("3 MB text set into an editor and read back",
                           Format("%.0f ms", large.seconds * 1e3), "within 200 ms",
                           large.seconds <= 0.200);
    }
    if (const auto generate = figures["GenerateInTheWindow/153600"]; generate.seconds > 0) {
        bench::PrintTarget("Generate in the window, 300 KB post, answer all, 1,000 arguments",
                           Format("%.0f ms", generate.seconds * 1e3), "under 100 ms",
                           generate.seconds < 0.100);
    }
    if (const auto generate = figures["GenerateInTheWindow/1572864"]; generate.seconds > 0) {
        bench::PrintTarget("Generate in the window, 3 MB post, answer all, 1,000 arguments",
                           Format("%.0f ms", generate.seconds * 1e3), "under 150 ms",
                           generate.seconds < 0.150);
    }
    if (const auto autosave = figures["AutosaveOfABigText"]; autosave.seconds > 0) {
        bench::PrintTarget("Save after a pause, 3 MB post changed",
                           Format("%.1f ms", autosave.seconds * 1e3), "well under 50 ms",
                           autosave.seconds < 0.025);
    }
    // The longest the event loop is held, each against the 50 ms a window may take.
    const struct
    {
        const char* figure;
        const char* what;
    } blocks[] = {
        {"GenerateHoldsTheLoop/153600/iterations:5/manual_time",
         "Generate, 300 KB post: the longest the event loop is held"},
        {"GenerateHoldsTheLoop/1572864/iterations:5/manual_time",
         "Generate, 3 MB post: the longest the event loop is held"},
        {"GenerateThenAKeyHoldsTheLoop/1572864/iterations:3/manual_time",
         "Generate, 3 MB post, and a key at once: the longest the event loop is held"},
        {"GenerateThenAKeyHoldsTheLoop/26214400/iterations:3/manual_time",
         "Generate, 50 MB post, and a key at once: the longest the event loop is held"},
        {"AutosaveHoldsTheLoop/1572864/iterations:3/manual_time",
         "Autosave of a 3 MB text: the longest the event loop is held"},
        {"AutosaveHoldsTheLoop/26214400/iterations:3/manual_time",
         "Autosave of a 50 MB text: the longest the event loop is held"},
    };
    // In a fresh process, where every buffer is new memory.
    char self[4096] = {};
    if (const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1); length > 0) {
        double firstBlock = 0;
        double firstTotal = 0;
        double secondBlock = 0;
        double secondTotal = 0;
        const std::string got = RunSelf({self, "--first-generates", std::to_string(1536 * 1024)});
        if (std::sscanf(got.c_str(), "%lf %lf %lf %lf", &firstBlock, &firstTotal, &secondBlock,
                        &secondTotal) == 4) {
            bench::PrintFigure("Generate, 3 MB post, first and second in a fresh process",
                               Format("%.0f ms", firstTotal * 1e3) + " and " +
                                   Format("%.0f ms", secondTotal * 1e3) + ", longest block " +
                                   Format("%.0f ms", firstBlock * 1e3) + " and " +
                                   Format("%.0f ms", secondBlock * 1e3));
            bench::PrintTarget("  the first's longest block", Format("%.0f ms", firstBlock * 1e3),
                               "at most 50 ms", firstBlock <= 0.050);
        }
    }
    // Big texts in a fresh process each: the start, the pages, typing and the end.
    if (self[0] != 0) {
        for (const auto& [units, name, limit] :
             {std::tuple{std::size_t{1536 * 1024}, "3 MB", 0.050},
              std::tuple{std::size_t{25 * 1024 * 1024}, "50 MB", 0.100}}) {
            double empty = 0, big = 0, loading = 0, pages = 0, typing = 0, hidden = 0, whole = 0;
            const std::string got = RunSelf({self, "--big-texts", std::to_string(units)});
            if (std::sscanf(got.c_str(), "%lf %lf %lf %lf %lf %lf %lf", &empty, &big, &loading,
                            &pages, &typing, &hidden, &whole) != 7) {
                continue;
            }
            const std::string post = std::string("a ") + name + " post and a " + name + " result";
            const std::string most = Format("at most %.0f ms", limit * 1e3);
            bench::PrintTarget("Start with " + post + ": processor time to the window shown",
                               Format("%.0f ms", big * 1e3) +
                                   Format(" (%.0f ms empty)", empty * 1e3),
                               "within 3 times empty", big <= 3 * empty);
            bench::PrintTarget("  the texts going in: the longest the event loop is held",
                               Format("%.0f ms", loading * 1e3), most, loading <= limit);
            bench::PrintTarget("  page switches: the longest the event loop is held",
                               Format("%.0f ms", pages * 1e3), most, pages <= limit);
            bench::PrintTarget("  typing as the autosave falls due: the longest held",
                               Format("%.0f ms", typing * 1e3), most, typing <= limit);
            bench::PrintTarget("  Esc after a change: the window hidden after",
                               Format("%.0f ms", hidden * 1e3) +
                                   Format(" (the end over after %.0f ms)", whole * 1e3),
                               "within 500 ms", hidden >= 0 && hidden <= 0.500);
        }
    }
    for (const auto& block : blocks) {
        if (const auto held = figures[block.figure]; held.seconds > 0) {
            const double longest = held.counters.at("longest_s");
            bench::PrintTarget(block.what, Format("%.0f ms", longest * 1e3), "at most 50 ms",
                               longest <= 0.050);
            if (const auto first = held.counters.find("first_s"); first != held.counters.end()) {
                bench::PrintFigure("  the first Generate of the run",
                                   Format("%.0f ms", first->second * 1e3));
            }
        }
    }
    return 0;
}
