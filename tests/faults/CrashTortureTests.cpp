// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Cycles of a save killed at a random call, a world changed before the next start, and
// recoveries killed at random calls before one runs to its end. After every kill the file
// holds its old or its new text whole, or a journal entry for it is there; after every cycle
// the file holds a whole text (or what the changed world put there) and no entry is left
// pending for it. The changed worlds: a relative path recovered from another folder, the
// folder renamed and renamed back, the file removed and a new one on its inode, the file
// rewritten in place by another program, the entry truncated or corrupted, the home full or
// read-only, the journal's folder opened to other users and closed again, the file replaced
// by a whole save.
//
//   KOLKOMET_TORTURE_CYCLES=N  the number of cycles (100 unless given)
//   KOLKOMET_TORTURE_SEED=N    the seed of the draws (printed with the figures)

#include "../TempFolder.h"
#include "ReachableTools.h"
#include "SeededText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A set-up step whose failure the test finds out for itself.
void Ignored(int /*status*/) {}

constexpr uid_t SaverId = 61001;

enum class Change {
    None,
    OtherFolder,      // the save had a relative path; the start runs in another folder
    FolderRenamed,    // starts while the folder is away, then once it is back
    InodeReused,      // the file removed, a new file on its inode
    RewrittenByOther, // another program's text, beginning with 00 00, in the same file
    EntryTruncated,
    EntryCorrupted,
    HomeFull,
    HomeReadOnly,
    JournalOpened, // the journal's folder anyone may write, then closed again
    ReplacedWhole, // the file's second name gone, and a whole save gives it a new inode
};

const std::map<Change, const char*> ChangeNames = {
    {Change::None, "none"},
    {Change::OtherFolder, "relative path, started in another folder"},
    {Change::FolderRenamed, "folder renamed and renamed back"},
    {Change::InodeReused, "file removed, its inode reused"},
    {Change::RewrittenByOther, "file rewritten by another program"},
    {Change::EntryTruncated, "journal entry truncated"},
    {Change::EntryCorrupted, "journal entry corrupted"},
    {Change::HomeFull, "home full"},
    {Change::HomeReadOnly, "home read-only"},
    {Change::JournalOpened, "journal folder opened to others, then closed"},
    {Change::ReplacedWhole, "file replaced by a whole save"},
};

struct Outcome
{
    int status = -1; // the exit status, or -signal
    std::string error;
};

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

long Setting(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

// The saving user's home on a small memory disk of its own, and a working folder on the
// system's temporary disk, where a removed file's inode is soon given to a new one.
class World
{
public:
    World()
    {
        ::chmod(m_base.Path().c_str(), 0711);
        m_home = m_base / "home";
        m_run = m_base / "run";
        m_work = m_base / "work";
        m_file = m_work + "/Text.txt";
        for (const std::string& folder : {m_home, m_run, m_work}) {
            ::mkdir(folder.c_str(), 0700);
            Ignored(::chown(folder.c_str(), SaverId, SaverId));
        }
        ::chmod(m_work.c_str(), 0755);
        const std::string options =
            "size=2m,mode=0700,uid=" + std::to_string(SaverId) + ",gid=" + std::to_string(SaverId);
        m_mounted = ::mount("tmpfs", m_home.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World()
    {
        if (m_mounted) {
            ::umount2(m_home.c_str(), MNT_DETACH);
        }
    }

    bool Mounted() const { return m_mounted; }
    const std::string& File() const { return m_file; }
    const std::string& Work() const { return m_work; }
    const std::string& Home() const { return m_home; }
    std::string Journal() const { return m_home + "/data/kolkomet/saves-in-progress/"; }
    std::string RuntimeJournal() const { return m_run + "/kolkomet/saves-in-progress/"; }

    // A file of the saver's own with two names, so that it is overwritten in place.
    void Lay(const std::string& bytes)
    {
        WriteBytes(m_file, bytes);
        Ignored(::chown(m_file.c_str(), SaverId, SaverId));
        Relink();
    }

    void Relink()
    {
        ::unlink((m_work + "/link.txt").c_str());
        Ignored(::link(m_file.c_str(), (m_work + "/link.txt").c_str()));
    }

    // The name of the entry for a file: "DEV-INO".
    static std::string EntryName(const struct stat& info)
    {
        char name[64];
        std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                      static_cast<unsigned long long>(info.st_ino));
        return name;
    }

    // Whether an entry for the file of that name waits in a journal.
    bool Pending(const std::string& name) const
    {
        for (const std::string& folder : {Journal(), RuntimeJournal()}) {
            for (const std::string& entry : {name, name + ".waiting"}) {
                if (::access((folder + entry).c_str(), F_OK) == 0) {
                    return true;
                }
            }
        }
        return false;
    }

    // Runs the save step as the saver in folder, killed at its call killAt unless that is 0.
    Outcome Step(std::vector<std::string> arguments, long killAt, const std::string& folder,
                 bool withRuntime = false)
    {
        const std::string errors = m_base / "stderr";
        arguments.insert(arguments.begin(), Tools().saveStep);
        std::vector<std::string> environment = {"XDG_DATA_HOME=" + m_home + "/data",
                                                "HOME=" + m_home, "PATH=/usr/bin:/bin",
                                                "ASAN_OPTIONS=verify_asan_link_order=0"};
        if (withRuntime) {
            environment.push_back("XDG_RUNTIME_DIR=" + m_run);
        }
        if (killAt > 0) {
            environment.push_back("LD_PRELOAD=" + Tools().faults);
            environment.push_back("KOLKOMET_FAULT_AT=" + std::to_string(killAt));
            environment.push_back("KOLKOMET_FAULT_KILL=1");
        }
        const pid_t child = ::fork();
        if (child == 0) {
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(err, 2);
            if (::chdir(folder.c_str()) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setgid(SaverId) != 0 || ::setuid(SaverId) != 0) {
                ::_exit(99);
            }
            std::vector<char*> argv, envp;
            for (std::string& argument : arguments) {
                argv.push_back(argument.data());
            }
            for (std::string& variable : environment) {
                envp.push_back(variable.data());
            }
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(98);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), ReadBytes(errors)};
    }

    Outcome Recover(long killAt, bool withRuntime = false)
    {
        return Step({"recover"}, killAt, "/", withRuntime);
    }

    // Fills the home to its last byte, again after a start freed some.
    void FillHome()
    {
        const int fd = ::open((m_home + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    void EmptyHome() { ::unlink((m_home + "/filler").c_str()); }

    // Removes the entries a cycle set aside, once they are checked, so that they do not fill
    // the home over many cycles.
    void ClearSetAside()
    {
        for (const std::string& folder : {Journal(), RuntimeJournal()}) {
            if (::access(folder.c_str(), F_OK) != 0) {
                continue;
            }
            std::istringstream names(ListFolder(folder));
            for (std::string name; names >> name;) {
                if (name.find(".kept-") != std::string::npos ||
                    name.find(".damaged-") != std::string::npos) {
                    ::unlink((folder + name).c_str());
                }
            }
        }
    }

    bool RemountHome(bool readOnly)
    {
        return ::mount(nullptr, m_home.c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                       nullptr) == 0;
    }

private:
    TempFolder m_base;
    std::string m_home, m_run, m_work, m_file;
    bool m_mounted = false;
};

// Bytes another program might write: UTF-32BE, beginning with 00 00.
std::string ForeignBytes(std::mt19937& draw)
{
    std::string bytes;
    for (std::size_t i = 0, n = 1 + draw() % 3000; i < n; ++i) {
        bytes += std::string("\0\0\x04", 3) + static_cast<char>(0x30 + draw() % 32);
    }
    return bytes;
}

struct Figures
{
    int cycles = 0;
    int saveKills = 0;     // saves killed before they ended
    int leftEntries = 0;   // kills that left a torn file or an entry
    int recoveryKills = 0; // recoveries killed before they ended
    int putBack = 0;       // texts put back
    int inodesReused = 0;
    std::set<long> savePoints, recoveryPoints;
    std::map<Change, int> changes;
};

} // namespace

TEST(CrashTorture, RandomCyclesOfKilledSavesChangedWorldsAndKilledRecoveries)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the worlds need root: a memory disk for the home and a second user";
    }
    World world;
    if (!world.Mounted()) {
        GTEST_SKIP() << "no memory disk can be mounted for the home";
    }
    const long cycles = Setting("KOLKOMET_TORTURE_CYCLES", 100);
    const auto seed = static_cast<std::uint32_t>(Setting("KOLKOMET_TORTURE_SEED", 22));
    std::mt19937 draw(seed);
    Figures figures;
    world.Lay(FileBytesOf(SeededText(500, 7)));

    std::string told; // the standard error of a cycle's starts
    const auto killRecoveries = [&](const std::function<void()>& check) {
        for (auto n = 1 + draw() % 3; n > 0; --n) {
            const long at = 1 + static_cast<long>(draw() % 24);
            const Outcome run = world.Recover(at);
            if (run.status == -SIGKILL) {
                ++figures.recoveryKills;
                figures.recoveryPoints.insert(at);
            }
            told += run.error;
            check();
        }
    };

    for (long cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle) + " of seed " + std::to_string(seed));
        const std::string old = ReadBytes(world.File());
        const auto change = static_cast<Change>(draw() % ChangeNames.size());
        const bool relative = change == Change::OtherFolder || draw() % 3 == 0;
        const std::size_t units = draw() % 4 == 0 ? draw() % 300 : draw() % 100000;
        const auto textSeed = static_cast<std::uint32_t>(draw() | 1);
        const std::string fresh = FileBytesOf(SeededText(units, textSeed));
        const long killAt = 1 + static_cast<long>(draw() % 40);
        struct stat info
        {};
        ::stat(world.File().c_str(), &info);
        const std::string entry = World::EntryName(info);

        const Outcome save =
            world.Step({draw() % 4 == 0 ? "pieces" : "whole", relative ? "Text.txt" : world.File(),
                        std::to_string(units), std::to_string(textSeed)},
                       killAt, relative ? world.Work() : "/");
        std::string now = ReadBytes(world.File());
        if (save.status == -SIGKILL) {
            ++figures.saveKills;
            figures.savePoints.insert(killAt);
        } else {
            EXPECT_EQ(save.status, 0) << save.error;
            EXPECT_TRUE(now == fresh) << "a save that ended left " << now.size() << " bytes, not "
                                      << fresh.size() << " of the new text";
        }
        // A save without a journal says so; a kill during it may leave the file torn.
        const bool unjournaled = save.error.find("cannot be undone") != std::string::npos;
        const auto whole = [&] {
            const std::string content = ReadBytes(world.File());
            EXPECT_TRUE(content == old || content == fresh || world.Pending(entry) || unjournaled)
                << "the file holds " << content.size()
                << " bytes, neither text whole, and no journal entry for it is left";
        };
        whole();
        const bool pending = world.Pending(entry);
        figures.leftEntries += pending;
        ++figures.changes[change];

        std::string expected; // what the file must hold after the cycle, when not old or new
        told.clear();
        switch (change) {
        case Change::None:
        case Change::OtherFolder:
            killRecoveries(whole);
            break;
        case Change::FolderRenamed: {
            const std::string away = world.Work() + "-away";
            ASSERT_EQ(::rename(world.Work().c_str(), away.c_str()), 0);
            const auto untouched = [&] {
                EXPECT_TRUE(ReadBytes(away + "/Text.txt") == now) << "a file away is left alone";
                EXPECT_EQ(world.Pending(entry), pending) << "its entry waits for it";
            };
            killRecoveries(untouched);
            const Outcome first = world.Recover(0);
            const Outcome second = world.Recover(0);
            untouched();
            told += first.error;
            EXPECT_EQ(Count(second.error, "was not found"), 0u) << "it is told once";
            EXPECT_EQ(Count(told, "was not found") > 0, pending) << told;
            ASSERT_EQ(::rename(away.c_str(), world.Work().c_str()), 0);
            killRecoveries(whole);
            break;
        }
        case Change::InodeReused: {
            ::unlink(world.File().c_str());
            ::unlink((world.Work() + "/link.txt").c_str());
            std::vector<std::string> others;
            bool reused = false;
            for (int i = 0; i < 2000 && !reused; ++i) {
                const std::string path = world.Work() + "/new-" + std::to_string(i);
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                struct stat created
                {};
                ::fstat(fd, &created);
                ::close(fd);
                reused = created.st_ino == info.st_ino;
                if (reused) {
                    ::rename(path.c_str(), world.File().c_str());
                } else {
                    others.push_back(path);
                }
            }
            for (const std::string& path : others) {
                ::unlink(path.c_str());
            }
            expected = draw() % 2
                           ? ForeignBytes(draw)
                           : FileBytesOf(SeededText(400, static_cast<std::uint32_t>(draw())));
            if (!reused) {
                world.Lay(expected);
                break; // the old inode's entry, if any, waits for a file that is gone for good
            }
            ++figures.inodesReused;
            world.Lay(expected);
            killRecoveries([&] { EXPECT_TRUE(ReadBytes(world.File()) == expected); });
            told += world.Recover(0).error;
            EXPECT_EQ(Count(told, "holds neither") > 0, pending) << told;
            break;
        }
        case Change::RewrittenByOther: {
            expected = ForeignBytes(draw);
            const int fd = ::open(world.File().c_str(), O_WRONLY | O_TRUNC);
            ASSERT_EQ(::write(fd, expected.data(), expected.size()),
                      static_cast<ssize_t>(expected.size()));
            ::close(fd);
            killRecoveries([&] { EXPECT_TRUE(ReadBytes(world.File()) == expected); });
            told += world.Recover(0).error;
            EXPECT_EQ(Count(told, "holds neither") > 0, pending) << told;
            break;
        }
        case Change::EntryTruncated:
        case Change::EntryCorrupted: {
            const std::string path = world.Journal() + entry;
            const std::string bytes = ReadBytes(path);
            if (::access(path.c_str(), F_OK) == 0 && !bytes.empty()) {
                const std::size_t at = draw() % bytes.size();
                if (change == Change::EntryTruncated) {
                    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(at)), 0);
                } else {
                    std::string damaged = bytes;
                    damaged[at] =
                        static_cast<char>(damaged[at] ^ static_cast<int>(1 + draw() % 255));
                    WriteBytes(path, damaged);
                }
                expected = now; // a damaged entry puts nothing back
                killRecoveries([&] {
                    EXPECT_TRUE(ReadBytes(world.File()) == expected) << "nothing is put back";
                });
                told += world.Recover(0).error;
                EXPECT_FALSE(world.Pending(entry)) << "a damaged entry is set aside";
                EXPECT_GT(Count(told, "\"" + path + "\" cannot be used ("), 0u) << told;
                // It never stops a later write.
                const Outcome later =
                    world.Step({"whole", world.File(), "300", std::to_string(textSeed)}, 0, "/");
                EXPECT_EQ(later.status, 0) << later.error;
                expected = FileBytesOf(SeededText(300, textSeed));
            } else {
                killRecoveries(whole);
            }
            break;
        }
        case Change::JournalOpened: {
            // An entry behind a folder others may write is never used: the file stays as it
            // is, each start names it while it is cut short, and a later save says why the
            // folder takes no entry.
            ::mkdir((world.Home() + "/data").c_str(), 0700);
            ::mkdir((world.Home() + "/data/kolkomet").c_str(), 0700);
            ::mkdir(world.Journal().c_str(), 0700);
            ASSERT_EQ(::chmod(world.Journal().c_str(), 0777), 0);
            const bool cutShort = pending && now != old && now != fresh;
            const auto untouched = [&] {
                EXPECT_TRUE(ReadBytes(world.File()) == now) << "an entry not trusted is not used";
            };
            killRecoveries(untouched);
            const Outcome first = world.Recover(0);
            untouched();
            const std::string distrust =
                "\" may be written by other users, so its entries are not trusted";
            EXPECT_EQ(Count(first.error, "was left cut short by a saving in place") +
                          Count(first.error, distrust),
                      cutShort ? 2u : 0u)
                << first.error;
            const Outcome later =
                world.Step({"whole", world.File(), "200", std::to_string(textSeed)}, 0, "/");
            EXPECT_EQ(later.status, 0) << later.error;
            expected = FileBytesOf(SeededText(200, textSeed));
            EXPECT_TRUE(ReadBytes(world.File()) == expected);
            EXPECT_EQ(Count(later.error, "no save journal is kept in \"" + world.Journal() +
                                             "\": the folder may be written by other users"),
                      1u)
                << later.error;
            ASSERT_EQ(::chmod(world.Journal().c_str(), 0700), 0);
            killRecoveries([&] { EXPECT_TRUE(ReadBytes(world.File()) == expected); });
            break;
        }
        case Change::ReplacedWhole: {
            // The entry of the file that was replaced waits for it, and the start says plainly
            // what happened.
            ::unlink((world.Work() + "/link.txt").c_str());
            const Outcome later =
                world.Step({"whole", world.File(), "200", std::to_string(textSeed)}, 0, "/");
            EXPECT_EQ(later.status, 0) << later.error;
            expected = FileBytesOf(SeededText(200, textSeed));
            world.Relink();
            killRecoveries([&] { EXPECT_TRUE(ReadBytes(world.File()) == expected); });
            told += world.Recover(0).error;
            EXPECT_EQ(Count(told, "has been replaced by another file since its saving was cut "
                                  "short, so nothing is put back there") > 0,
                      pending)
                << told;
            EXPECT_EQ(Count(told, "was not found"), 0u) << told;
            EXPECT_EQ(Count(told, "holds neither"), 0u) << told;
            // The old file is gone for good: its entry and copy go, so as not to fill the home.
            for (const char* suffix : {"", ".waiting", ".waiting.txt"}) {
                ::unlink((world.Journal() + entry + suffix).c_str());
            }
            break;
        }
        case Change::HomeFull:
        case Change::HomeReadOnly: {
            const bool full = change == Change::HomeFull;
            if (full) {
                world.FillHome();
            } else {
                ASSERT_TRUE(world.RemountHome(true));
            }
            killRecoveries(whole);
            const Outcome recovered = world.Recover(0);
            EXPECT_EQ(recovered.status, 0);
            const std::string content = ReadBytes(world.File());
            EXPECT_TRUE(content == old || content == fresh)
                << "the file is put right without a writable home";
            // A later save is made all the same: through the runtime folder, or with one line
            // that names the journal's folder, or the earlier entry that stays in it, and why.
            const bool withRuntime = draw() % 2;
            if (full) {
                world.FillHome();
            }
            const Outcome later = world.Step(
                {draw() % 2 ? "pieces" : "whole", world.File(), "200", std::to_string(textSeed)}, 0,
                "/", withRuntime);
            EXPECT_EQ(later.status, 0) << later.error;
            expected = FileBytesOf(SeededText(200, textSeed));
            EXPECT_TRUE(ReadBytes(world.File()) == expected);
            if (!withRuntime) {
                const std::string why =
                    std::string(" (") +
                    (full ? "No space left on device" : "Read-only file system") +
                    "); a crash while";
                const bool folderTold =
                    later.error.find("no save journal can be kept in \"" + world.Journal() + "\"" +
                                     why) != std::string::npos;
                const bool entryTold = later.error.find("the earlier save journal entry \"" +
                                                        world.Journal()) != std::string::npos &&
                                       later.error.find("\" stays" + why) != std::string::npos;
                EXPECT_TRUE(folderTold || entryTold) << later.error;
            } else {
                EXPECT_EQ(later.error.find("cannot be undone"), std::string::npos) << later.error;
            }
            if (full) {
                world.EmptyHome();
            } else {
                ASSERT_TRUE(world.RemountHome(false));
            }
            break;
        }
        }

        const Outcome last = world.Recover(0);
        EXPECT_EQ(last.status, 0) << last.error;
        told += last.error;
        figures.putBack += static_cast<int>(Count(told, "put back the earlier text"));
        now = ReadBytes(world.File());
        if (expected.empty()) {
            EXPECT_TRUE(now == old || now == fresh || unjournaled)
                << "the file holds " << now.size() << " bytes, neither text whole";
        } else {
            EXPECT_TRUE(now == expected) << "the file holds " << now.size() << " bytes, not the "
                                         << expected.size() << " the changed world put there";
        }
        struct stat after
        {};
        ::stat(world.File().c_str(), &after);
        EXPECT_FALSE(world.Pending(World::EntryName(after))) << ListFolder(world.Journal());
        EXPECT_EQ(ListFolder(world.Work()), "Text.txt link.txt");
        world.ClearSetAside();
        if (::testing::Test::HasFailure()) {
            break;
        }
        ++figures.cycles;
    }
    std::printf("seed %u: %d cycles, %d saves killed at %zu distinct calls, %d left an entry; "
                "%d recoveries killed at %zu distinct calls; %d texts put back; %d inodes "
                "reused\n",
                seed, figures.cycles, figures.saveKills, figures.savePoints.size(),
                figures.leftEntries, figures.recoveryKills, figures.recoveryPoints.size(),
                figures.putBack, figures.inodesReused);
    for (const auto& [change, count] : figures.changes) {
        std::printf("  %s: %d\n", ChangeNames.at(change), count);
    }
}
