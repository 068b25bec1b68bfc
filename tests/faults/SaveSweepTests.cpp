// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every file system call of every kind of save, made to fail in turn and, separately, killed
// at: the file keeps its old text or gets the new one whole, with its links, owner, mode and
// attributes; nothing is left beside it; a failure is reported; a journal entry a kill left
// behind is brought to its end by the next start. Where a kill leaves an entry, the next
// start's recovery is killed in its turn at each of its calls, again and again from where the
// last one stopped: the file stays whole or its entry stays, and a start that runs to its end
// leaves the file whole and the journal empty.

#include "../TempFolder.h"
#include "ReachableTools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// A set-up step whose failure the test finds out for itself.
void Ignored(int /*status*/) {}

// The saving user, and another one; both ordinary, when the tests run as root.
constexpr uid_t SaverId = 61001;
constexpr uid_t OtherId = 61002;

bool IsRoot()
{
    return ::geteuid() == 0;
}

std::string Utf16(std::size_t units, char16_t unit)
{
    std::string bytes = "\xFF\xFE";
    for (std::size_t i = 0; i < units; ++i) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::map<std::string, std::string> Attributes(const std::string& path)
{
    std::map<std::string, std::string> attributes;
    std::string names(4096, '\0');
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
        const std::string name = names.c_str() + at;
        std::string value(4096, '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        attributes[name] = value;
        at += name.size() + 1;
    }
    return attributes;
}

// What must not change about a file, whatever happens to its content.
struct Identity
{
    ino_t inode;
    nlink_t links;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::map<std::string, std::string> attributes;

    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const std::string& path, bool sameInode)
{
    struct stat info
    {};
    ::stat(path.c_str(), &info);
    return {sameInode ? info.st_ino : 0,
            info.st_nlink,
            info.st_uid,
            info.st_gid,
            info.st_mode,
            Attributes(path)};
}

std::ostream& operator<<(std::ostream& out, const Identity& identity)
{
    out << "links " << identity.links << ", owner " << identity.owner << ":" << identity.group
        << ", mode " << std::oct << identity.mode << std::dec << ", " << identity.attributes.size()
        << " attributes";
    return out;
}

enum class Kind {
    Replace,      // a file of the saver's own, replaced by a new one
    HardLinked,   // a file with a second name, overwritten in place
    ForeignOwner, // another user's file the saver may write, overwritten in place
    ClosedFolder, // a folder that takes no new file, the file overwritten in place
    Stream,       // standard output opened on the file with >>
};

struct KindCase
{
    const char* name;
    const char* id; // in the test case's name
    Kind kind;
    bool needsRoot;
};

const KindCase Kinds[] = {
    {"atomic replace", "AtomicReplace", Kind::Replace, false},
    {"in place: hard-linked", "InPlaceHardLinked", Kind::HardLinked, false},
    {"in place: foreign owner", "InPlaceForeignOwner", Kind::ForeignOwner, true},
    {"in place: closed folder", "InPlaceClosedFolder", Kind::ClosedFolder, true},
    {"into a stream", "IntoAStream", Kind::Stream, false},
};

std::vector<int> ErrorsFor(const std::string& call)
{
    if (call == "open") {
        return {EACCES, ENOSPC, EIO};
    }
    if (call == "write" || call == "linkat") {
        return {ENOSPC, EIO};
    }
    if (call == "fallocate") {
        return {ENOSPC, EOPNOTSUPP};
    }
    if (call == "fchown" || call == "fchmod") {
        return {EPERM};
    }
    if (call == "flock") {
        return {EWOULDBLOCK};
    }
    if (call == "fgetxattr" || call == "fsetxattr" || call == "fremovexattr") {
        return {EOPNOTSUPP, EPERM};
    }
    if (call == "flistxattr" || call == "rename") {
        return {EACCES, EIO};
    }
    return {EIO}; // fsync, fdatasync, ftruncate, pread, close, unlink
}

struct Run
{
    int status = -1; // the exit status, or -signal
    std::string error;
};

class SaveSweep
{
public:
    SaveSweep(const KindCase& kind, const std::string& mode, std::size_t oldUnits,
              std::size_t newUnits)
        : m_kind(kind.kind), m_mode(mode), m_old(Utf16(oldUnits, u'с')),
          m_new(Utf16(newUnits, u'н')), m_newUnits(newUnits)
    {}

    // Lays out the folders and the file with its old text.
    void Prepare()
    {
        m_base = std::make_unique<TempFolder>();
        ::chmod(m_base->Path().c_str(), 0711);
        m_data = m_base->Path() + "data";
        m_work = m_base->Path() + "work";
        m_file = m_work + "/Text.txt";
        ::mkdir(m_data.c_str(), 0700);
        ::mkdir(m_work.c_str(), 0755);
        WriteBytes(m_file, m_old);
        ::chmod(m_file.c_str(), 0640);
        if (m_kind == Kind::HardLinked) {
            Ignored(::link(m_file.c_str(), (m_work + "/link.txt").c_str()));
        }
        if (IsRoot()) {
            Ignored(::chown(m_data.c_str(), SaverId, SaverId));
            Ignored(
                ::chown(m_work.c_str(), m_kind == Kind::ClosedFolder ? OtherId : SaverId, SaverId));
            const uid_t owner = m_kind == Kind::ForeignOwner ? OtherId : SaverId;
            Ignored(::chown(m_file.c_str(), owner, owner));
            if (m_kind == Kind::ForeignOwner) {
                ::chmod(m_file.c_str(), 0666);
            }
        }
        if (m_kind != Kind::Stream) {
            const std::string acl = AccessControlList(OtherId, 4, 4);
            ::setxattr(m_file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0);
            ::chmod(m_file.c_str(), m_kind == Kind::ForeignOwner ? 0646 : 0640);
        }
        m_identity = IdentityOf(m_file, m_kind != Kind::Replace);
        m_listing = ListFolder(m_work);
    }

    // Runs the save in a process of the saver's own, with these settings of the
    // fault-injection library.
    Run Save(const std::vector<std::string>& faults)
    {
        return Start({"/bin/true", m_mode,
                      m_kind == Kind::Stream ? std::string("/dev/stdout") : m_file,
                      std::to_string(m_newUnits)},
                     faults);
    }

    Run Recover(const std::vector<std::string>& faults = {})
    {
        return Start({"/bin/true", "recover", m_file}, faults);
    }

    std::string Journal() const { return m_data + "/kolkomet/saves-in-progress"; }

    // Whether the journal holds an entry still to be brought to its end: "DEV-INO" or
    // "DEV-INO.waiting".
    bool Pending() const
    {
        if (::access(Journal().c_str(), F_OK) != 0) {
            return false;
        }
        std::istringstream names(ListFolder(Journal()));
        for (std::string name; names >> name;) {
            if (name.find('.') == std::string::npos || name.ends_with(".waiting")) {
                return true;
            }
        }
        return false;
    }

    // Kills the recovery at each of its calls in turn, up to three times running from where
    // the last kill left it; after each kill the file is whole or its entry is there.
    // Gives the number of runs.
    int CrashTheRecoveryAtEveryCall()
    {
        const Snapshot torn = Take();
        const std::string trace = m_data + "/recovery-trace";
        Recover({"KOLKOMET_FAULT_TRACE=" + trace});
        std::size_t calls = 0;
        std::ifstream in(trace);
        for (std::string call; std::getline(in, call);) {
            ++calls;
        }
        ::unlink(trace.c_str());
        EXPECT_GT(calls, 0u);
        int runs = 0;
        for (std::size_t at = 1; at <= calls; ++at) {
            SCOPED_TRACE("the recovery killed at its call " + std::to_string(at));
            Restore(torn);
            for (int again = 0; again < 3; ++again) {
                const Run killed =
                    Recover({"KOLKOMET_FAULT_AT=" + std::to_string(at), "KOLKOMET_FAULT_KILL=1"});
                ++runs;
                const std::string content = ReadBytes(m_file);
                EXPECT_TRUE(content == m_old || content == m_new || Pending())
                    << "the file holds " << content.size()
                    << " bytes, neither text whole, and no entry is left to put it right";
                if (killed.status != -SIGKILL) {
                    break;
                }
            }
            const Run finished = Recover();
            EXPECT_EQ(finished.status, 0) << finished.error;
            ExpectOldOrNew(ReadBytes(m_file));
            EXPECT_FALSE(Pending()) << ListFolder(Journal());
        }
        Restore(torn);
        return runs;
    }

    std::vector<std::string> Trace()
    {
        Prepare();
        const std::string trace = m_data + "/trace";
        const Run run = Save({"KOLKOMET_FAULT_TRACE=" + trace});
        std::vector<std::string> calls;
        std::ifstream in(trace);
        for (std::string call; std::getline(in, call);) {
            calls.push_back(call);
        }
        ::unlink(trace.c_str());
        EXPECT_EQ(run.status, 0) << run.error;
        return calls;
    }

    // Checks the file after a save that ended as run says; after a kill, once the next start
    // has put back what it left.
    void Check(const Run& run)
    {
        const bool killed = run.status == -SIGKILL;
        const std::string content = ReadBytes(m_file);
        const std::string whole = m_kind == Kind::Stream ? m_old + m_new : m_new;
        if (run.status == 0) {
            EXPECT_EQ(content, whole) << "a save reported as done is whole";
        } else if (!killed) {
            EXPECT_EQ(run.status, 2);
            EXPECT_FALSE(run.error.empty()) << "the failure is reported";
            ExpectOldOrNew(content);
        }
        if (!killed) {
            EXPECT_EQ(ListFolder(m_work), m_listing) << "nothing is left beside the file";
        }
        const Run recovered = Recover();
        EXPECT_EQ(recovered.status, 0) << recovered.error;
        EXPECT_EQ(ListFolder(m_work), m_listing) << "nothing is left beside the file";
        ExpectOldOrNew(ReadBytes(m_file));
        EXPECT_TRUE(::access(Journal().c_str(), F_OK) != 0 || ListFolder(Journal()).empty())
            << "no journal entry outlives the next start: " << ListFolder(Journal());
        EXPECT_EQ(IdentityOf(m_file, m_kind != Kind::Replace), m_identity);
    }

private:
    // The file and the journal as a kill left them.
    struct Snapshot
    {
        std::string file;
        std::map<std::string, std::string> journal;
    };

    Snapshot Take() const
    {
        Snapshot snapshot{ReadBytes(m_file), {}};
        std::istringstream names(ListFolder(Journal()));
        for (std::string name; names >> name;) {
            snapshot.journal[name] = ReadBytes(Journal() + "/" + name);
        }
        return snapshot;
    }

    // Puts a snapshot back; the file stays the same inode, as the journal names it by that.
    void Restore(const Snapshot& snapshot) const
    {
        WriteBytes(m_file, snapshot.file);
        std::istringstream names(ListFolder(Journal()));
        for (std::string name; names >> name;) {
            ::unlink((Journal() + "/" + name).c_str());
        }
        for (const auto& [name, bytes] : snapshot.journal) {
            const std::string path = Journal() + "/" + name;
            WriteBytes(path, bytes);
            ::chmod(path.c_str(), 0600);
            if (IsRoot()) {
                Ignored(::chown(path.c_str(), SaverId, SaverId));
            }
        }
    }

    void ExpectOldOrNew(const std::string& content) const
    {
        if (m_kind == Kind::Stream) {
            EXPECT_EQ(content.substr(0, m_old.size()), m_old) << "the stream keeps what it held";
        } else {
            EXPECT_TRUE(content == m_old || content == m_new)
                << "the file holds " << content.size() << " bytes, neither text whole";
        }
    }

    Run Start(std::vector<std::string> arguments, const std::vector<std::string>& faults)
    {
        const std::string errors = m_base->Path() + "stderr";
        arguments[0] = Tools().saveStep;
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<std::string> environment = {"XDG_DATA_HOME=" + m_data, "HOME=" + m_data,
                                                    "PATH=/usr/bin:/bin",
                                                    "ASAN_OPTIONS=verify_asan_link_order=0"};
            if (!faults.empty()) {
                environment.push_back("LD_PRELOAD=" + Tools().faults);
                environment.insert(environment.end(), faults.begin(), faults.end());
            }
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(err, 2);
            if (m_kind == Kind::Stream) {
                const int out = ::open(m_file.c_str(), O_WRONLY | O_APPEND);
                ::dup2(out, 1);
            }
            if (IsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(SaverId) != 0 ||
                             ::setuid(SaverId) != 0)) {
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
        Run run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        run.error = ReadBytes(errors);
        return run;
    }

    Kind m_kind;
    std::string m_mode;
    std::string m_old, m_new;
    std::size_t m_newUnits;
    std::unique_ptr<TempFolder> m_base;
    std::string m_data, m_work, m_file;
    Identity m_identity{};
    std::string m_listing;
};

} // namespace

// A memory disk that the temporary folders of a test go to while it lives, when one can be
// mounted: flushes to a real disk would take most of a run's time.
class MemoryDisk
{
public:
    MemoryDisk()
    {
        m_mounted = IsRoot() && ::mount("tmpfs", m_folder.Path().c_str(), "tmpfs", 0,
                                        "size=64m,mode=0755") == 0;
        if (m_mounted) {
            m_temporary.emplace("TMPDIR", m_folder.Path().c_str());
        }
    }
    MemoryDisk(const MemoryDisk&) = delete;
    MemoryDisk& operator=(const MemoryDisk&) = delete;
    ~MemoryDisk()
    {
        m_temporary.reset();
        if (m_mounted) {
            ::umount2(m_folder.Path().c_str(), MNT_DETACH);
        }
    }

private:
    TempFolder m_folder;
    bool m_mounted = false;
    std::optional<ScopedEnvironment> m_temporary;
};

// One kind of save a case, so that a kind this user cannot set up is a skipped case of its own.
class SaveSweepOf : public testing::TestWithParam<KindCase>
{};

TEST_P(SaveSweepOf, EveryCallFailsAndIsKilledInTurn)
{
    const KindCase& kind = GetParam();
    if (kind.needsRoot && !IsRoot()) {
        GTEST_SKIP() << kind.name << " needs a second user, which only root can be";
    }
    const MemoryDisk disk;
    const struct
    {
        const char* mode;
        std::size_t oldUnits, newUnits;
    } saves[] = {
        {"whole", 600, 1000},  // the file grows
        {"pieces", 1500, 900}, // the file shrinks, the text written in pieces
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(std::string(kind.name) + ", " + save.mode);
        SaveSweep sweep(kind, save.mode, save.oldUnits, save.newUnits);
        const std::vector<std::string> calls = sweep.Trace();
        ASSERT_FALSE(calls.empty());
        sweep.Check({0, {}});
        int runs = 0;
        int pending = 0;
        int recoveryRuns = 0;
        for (std::size_t at = 1; at <= calls.size(); ++at) {
            const std::string& call = calls[at - 1];
            const std::string failAt = "KOLKOMET_FAULT_AT=" + std::to_string(at);
            for (int error : ErrorsFor(call)) {
                SCOPED_TRACE(std::to_string(at) + ": " + call + " fails with " +
                             std::strerror(error));
                sweep.Prepare();
                sweep.Check(sweep.Save({failAt, "KOLKOMET_FAULT_ERRNO=" + std::to_string(error)}));
                ++runs;
            }
            SCOPED_TRACE(std::to_string(at) + ": killed at " + call);
            sweep.Prepare();
            const ::Run killed = sweep.Save({failAt, "KOLKOMET_FAULT_KILL=1"});
            ++runs;
            // A recovery takes the same steps whatever made the entry: it is killed in
            // turn after the kills of one kind of save.
            const bool left = killed.status == -SIGKILL && sweep.Pending();
            pending += left;
            if (left && kind.kind == Kind::HardLinked && save.mode == std::string("whole")) {
                recoveryRuns += sweep.CrashTheRecoveryAtEveryCall();
            }
            sweep.Check(killed);
        }
        std::printf("%s, %s: %zu calls, %d runs; %d kills left an entry, whose recoveries "
                    "were killed in %d runs\n",
                    kind.name, save.mode, calls.size(), runs, pending, recoveryRuns);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveSweepOf, testing::ValuesIn(Kinds),
                         [](const testing::TestParamInfo<KindCase>& kindCase) {
                             return std::string(kindCase.param.id);
                         });
