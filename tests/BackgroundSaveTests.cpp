// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "TempFolder.h"
#include "storage/BackgroundSave.h"
#include "storage/TextFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace storage;
using engine::Text;

namespace {

// What the thread that calls it sees: its id, and its blocked signals as /proc shows them.
struct Caller
{
    std::thread::id id;
    std::string blocked;
};

Caller Me()
{
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    Caller me{std::this_thread::get_id(), {}};
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) {
            me.blocked = line.substr(line.find_first_not_of(" \t", 7));
        }
    }
    return me;
}

SaveJob Job(const TempFolder& folder)
{
    SaveJob job;
    job.folder = folder.Path();
    job.texts.critique = u"раз\u2029два\u2029";
    job.texts.result = u"как есть\r\n\u2029";
    job.texts.opponentName = u"Вася";
    job.which = WorkingFile::Critique | WorkingFile::Result | WorkingFile::Name;
    job.editorForm = WorkingFile::Critique;
    return job;
}

void ExpectFilesWritten(const TempFolder& folder)
{
    EXPECT_EQ(ReadTextFile(folder / CritiqueFileName), Text(u"раз\r\nдва\r\n"));
    EXPECT_EQ(ReadTextFile(folder / ResultFileName), Text(u"как есть\r\n\u2029"));
    EXPECT_EQ(ReadTextFile(folder / NameFileName), Text(u"Вася\r\n"));
}

// Whether a signal is in a mask as /proc shows it, in hexadecimal.
bool Blocks(const std::string& mask, int signal)
{
    return (std::stoull(mask, nullptr, 16) >> (signal - 1) & 1) != 0;
}

} // namespace

// The save runs on a thread of its own that takes no signal, converts the editor's line breaks
// there, and gives its report once; the spares are released only while it writes.
TEST(BackgroundSave, WritesOnAThreadOfItsOwnThatTakesNoSignal)
{
    TempFolder folder;
    SpareDescriptors spares(4);
    SaveJob job = Job(folder);
    job.spares = &spares;
    Caller saver;
    int releasedWhileWriting = -1;
    BackgroundSave save;
    save.Start(job, [&] {
        saver = Me();
        releasedWhileWriting = SpareDescriptors::AnyReleased() ? 1 : 0;
    });
    EXPECT_TRUE(save.Running());
    const std::optional<BackgroundSave::Finished> finished = save.Finish();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->which, job.which);
    EXPECT_EQ(finished->report.written, job.which);
    EXPECT_TRUE(finished->report.failures.empty());
    ExpectFilesWritten(folder);
    EXPECT_NE(saver.id, std::this_thread::get_id());
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGCHLD}) {
        EXPECT_TRUE(Blocks(saver.blocked, signal)) << signal << " in " << saver.blocked;
    }
    EXPECT_EQ(releasedWhileWriting, 0) << "the spares are taken back once the writing is over";
    EXPECT_EQ(spares.Held(), 4);
    EXPECT_FALSE(save.Running());
    EXPECT_FALSE(save.Finish()) << "a report is given once";
    EXPECT_EQ(save.Started(), 1);
}

// Where the process may not have another thread (here: no address space left for its stack),
// the save is made on the thread that asks for it, and reported as any other.
TEST(BackgroundSave, WithoutAThreadTheSaveIsMadeWhereItIsAsked)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
#endif
    TempFolder folder;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BackgroundSave save;
        const SaveJob job = Job(folder);
        // A thread that holds the stack an earlier one left for reuse.
        int hold[2];
        if (::pipe(hold) != 0) {
            ::_exit(5);
        }
        std::thread holder([&hold] {
            char byte = 0;
            [[maybe_unused]] const auto got = ::read(hold[0], &byte, 1);
        });
        std::string statm;
        std::getline(std::ifstream("/proc/self/statm"), statm);
        const auto pages = std::stoul(statm);
        const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (4 << 20);
        const rlimit tight{limit, limit};
        ::setrlimit(RLIMIT_AS, &tight);
        std::thread::id saver;
        save.Start(job, [&] { saver = std::this_thread::get_id(); });
        const std::optional<BackgroundSave::Finished> finished = save.Finish();
        const bool here = saver == std::this_thread::get_id();
        [[maybe_unused]] const auto wrote = ::write(hold[1], "x", 1);
        holder.join();
        ::_exit(finished && finished->report.written == job.which ? (here ? 0 : 3) : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: it ran on a thread after all; 4: not written";
    ExpectFilesWritten(folder);
}
