// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saves in a hostile or unusual world: a disk that fills up, a kill in the middle of a write,
// two users sharing a sticky folder or a file through an access control list.

#include "TempFolder.h"
#include "storage/TextFile.h"
#include "storage/UserFolders.h"
#include "storage/WorkingFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace storage;
namespace fs = std::filesystem;

namespace {

// A set-up step whose failure the test finds out for itself.
void Ignored(int /*status*/) {}

// Two ordinary users: the one who saves, and another one.
constexpr uid_t Me = 61001;
constexpr uid_t Other = 61002;

// Runs work in a child process as user uid, with a data folder of its own; gives the text of
// what it threw, or an empty text.
std::string AsUser(uid_t uid, const std::string& dataFolder, const std::function<void()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
            result = "cannot become user " + std::to_string(uid);
        } else {
            ::setenv("XDG_DATA_HOME", dataFolder.c_str(), 1);
            try {
                work();
            } catch (const std::exception& error) {
                result = error.what();
            }
        }
        [[maybe_unused]] const auto written = ::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

// Runs work as AsUser does, with its standard error into a new file at log; gives what it
// wrote there, and what it threw on a last line.
std::string StandardErrorAsUser(uid_t uid, const std::string& dataFolder, const std::string& log,
                                const std::function<void()>& work)
{
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::fflush(stderr);
    const std::string thrown = AsUser(uid, dataFolder, [&] {
        ::dup2(file, 2);
        ::unsetenv("XDG_RUNTIME_DIR");
        work();
        std::fflush(stderr);
    });
    ::close(file);
    return ReadBytes(log) + (thrown.empty() ? "" : "thrown: " + thrown + "\n");
}

// text with each word in it replaced by its value.
std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& [word, value] : values) {
        for (std::size_t at = 0; (at = text.find(word, at)) != std::string::npos;
             at += value.size()) {
            text.replace(at, word.size(), value);
        }
    }
    return text;
}

// A folder of user uid with the given mode.
std::string FolderOf(const TempFolder& root, const std::string& name, uid_t uid, mode_t mode)
{
    const std::string folder = root / name;
    fs::create_directories(folder);
    Ignored(::chown(folder.c_str(), uid, uid));
    ::chmod(folder.c_str(), mode);
    return folder + "/";
}

std::string Utf16File(const Text& text)
{
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.data()), 2 * text.size());
    return bytes;
}

bool IsRoot()
{
    return ::geteuid() == 0;
}

// A folder two ordinary users can reach, with a data folder of the saving user's own.
// A small tmpfs mounted on a new folder for as long as it lives; where none can be mounted,
// Why() says so.
class SmallDisk
{
public:
    SmallDisk(const std::string& folder, const std::string& options) : m_folder(folder)
    {
        if (!IsRoot()) {
            m_why = "mounting a small disk needs root";
            return;
        }
        fs::create_directory(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            m_why = "no tmpfs to mount";
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk()
    {
        if (m_why.empty()) {
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
    }

    const std::string& Why() const { return m_why; }

private:
    std::string m_folder;
    std::string m_why;
};

class TwoUsers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!IsRoot()) {
            GTEST_SKIP() << "two users need root to set up";
        }
        ::chmod(root.Path().c_str(), 0755);
        data = FolderOf(root, "data", Me, 0700);
    }

    TempFolder root;
    std::string data;
};

} // namespace

// A full disk in the middle of overwriting a hard-linked file: the new size is reserved
// first, so the write fails before a byte of the old text is lost.
TEST(WriteTextFile, AFullDiskLeavesAHardLinkedFileWhole)
{
    TempFolder root;
    const std::string disk = root / "disk";
    const SmallDisk mounted(disk, "size=1m");
    if (!mounted.Why().empty()) {
        GTEST_SKIP() << mounted.Why();
    }
    const std::string path = disk + "/Text.txt";
    const Text old(100000, u'с');
    WriteTextFile(path, old);
    fs::create_hard_link(path, disk + "/link.txt");
    struct statvfs space
    {};
    ::statvfs(disk.c_str(), &space);
    const std::size_t free = space.f_bavail * space.f_frsize;
    WriteBytes(disk + "/filler", std::string(free - 100000, 'x'));

    std::string error;
    try {
        WriteTextFile(path, Text(300000, u'н'));
    } catch (const FileError& failure) {
        error = failure.what();
    }
    EXPECT_EQ(error, "Stream write error");
    EXPECT_EQ(ReadTextFile(path), old);
    EXPECT_EQ(fs::hard_link_count(path), 2u);
    EXPECT_EQ(ListFolder(disk), "Text.txt filler link.txt");
    const std::string copies = SaveCopiesFolder();
    EXPECT_TRUE(!fs::exists(copies) || fs::is_empty(copies));
}

// kill -9 while a big text overwrites a hard-linked file in place: the next start puts the
// old text back, with a line on standard error.
TEST(WriteTextFile, AKillInTheMiddleOfAnInPlaceWriteIsPutBackAtTheNextStart)
{
    TempFolder folder;
    const std::string path = folder / "Text.txt";
    const Text old(1 << 19, u'с');
    WriteTextFile(path, old);
    fs::create_hard_link(path, folder / "link.txt");
    // The first two bytes are 00 00 while the text is being written. A loaded machine may
    // keep the watcher off the processor for the whole write: then the write is made again.
    bool cutShort = false;
    for (int attempt = 0; attempt < 50 && !cutShort; ++attempt) {
        if (attempt > 0) {
            WriteTextFile(path, old);
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            WriteTextFile(path, Text(25 << 20, u'н'));
            ::_exit(0);
        }
        const int watch = ::open(path.c_str(), O_RDONLY);
        while (!cutShort && ::waitpid(child, nullptr, WNOHANG) == 0) {
            char head[2] = {1, 1};
            cutShort = ::pread(watch, head, 2, 0) == 2 && head[0] == 0 && head[1] == 0;
        }
        ::close(watch);
        if (cutShort) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    ASSERT_TRUE(cutShort) << "the write was never seen under way";

    const std::string log = folder / "stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    RecoverInterruptedSaves();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);

    const Text now = ReadTextFile(path);
    EXPECT_TRUE(now == old || now == Text(25 << 20, u'н')) << now.size() << " code units";
    if (now == old) {
        EXPECT_NE(ReadBytes(log).find("put back the earlier text of \"" + path + "\""),
                  std::string::npos)
            << ReadBytes(log);
    }
    EXPECT_EQ(fs::hard_link_count(path), 2u);
    EXPECT_EQ(ReadBytes(folder / "link.txt"), ReadBytes(path));
    EXPECT_EQ(ListFolder(folder.Path()), "Text.txt link.txt stderr.txt");
    EXPECT_TRUE(fs::is_empty(SaveCopiesFolder()));
}

// Another user's link planted in a sticky folder that anyone may write (/tmp) does not lead
// a save to the user's own files, whatever fs.protected_symlinks says; the user's own link
// and the folder owner's are followed.
TEST_F(TwoUsers, AnotherUsersLinkInASharedStickyFolderIsNotFollowed)
{
    const std::string home = FolderOf(root, "home", Me, 0700);
    const std::string shared = FolderOf(root, "tmp", 0, 01777);
    const std::string notes = home + "notes.txt";
    WriteTextFile(notes, u"личное");
    Ignored(::chown(notes.c_str(), Me, Me));
    EXPECT_EQ(AsUser(Other, data, [&] { fs::create_symlink(notes, shared + "reply.txt"); }), "");
    EXPECT_EQ(AsUser(Me, data, [&] { WriteTextFile(shared + "reply.txt", u"ответ"); }),
              "Cannot create file \"" + shared + "reply.txt\". Permission denied");
    EXPECT_EQ(ReadBytes(notes), Utf16File(u"личное"));
    EXPECT_TRUE(fs::is_symlink(shared + "reply.txt"));

    fs::create_symlink(notes, shared + "owners.txt"); // the folder's owner's
    EXPECT_EQ(AsUser(Me, data,
                     [&] {
                         fs::create_symlink(notes, shared + "mine.txt");
                         WriteTextFile(shared + "mine.txt", u"своё");
                         WriteTextFile(shared + "owners.txt", u"от владельца папки");
                     }),
              "");
    EXPECT_EQ(ReadBytes(notes), Utf16File(u"от владельца папки"));
}

// A file shared with another user through an access control list stays shared when it is
// replaced, and its group gets no more rights than the list gave it.
TEST_F(TwoUsers, ReplacingKeepsTheAccessControlList)
{
    const std::string folder = FolderOf(root, "work", Me, 0755);
    const std::string path = folder + "shared.txt";
    WriteTextFile(path, u"до");
    Ignored(::chown(path.c_str(), Me, Me));
    // group::r--, the other user rw-, so the mask and the mode's group bits are rw-.
    const std::string acl = AccessControlList(Other, 6, 6);
    if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "this filesystem keeps no access control lists";
    }
    struct stat before
    {};
    ::stat(path.c_str(), &before);

    EXPECT_EQ(AsUser(Me, data, [&] { WriteTextFile(path, u"после"); }), "");
    std::string now(256, '\0');
    const ssize_t size =
        ::getxattr(path.c_str(), "system.posix_acl_access", now.data(), now.size());
    now.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    EXPECT_EQ(now, acl);
    struct stat after
    {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(AsUser(Other, data,
                     [&] {
                         if (ReadTextFile(path) != u"после") {
                             throw std::runtime_error("the other user reads another text");
                         }
                     }),
              "");
    EXPECT_EQ(ListFolder(folder), "shared.txt");
}

namespace {

// Runs work in a child process, as a start of its own; gives its standard error, and what it
// threw on a last line.
std::string StandardErrorOf(const TempFolder& folder, const std::function<void()>& work)
{
    const std::string log = folder / "stderr.txt";
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        try {
            work();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "thrown: %s\n", error.what());
        }
        std::fflush(stderr);
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    const std::string text = ReadBytes(log);
    ::unlink(log.c_str());
    return text;
}

// The journal entry's name of a file: its device and inode.
std::string EntryNameOf(const std::string& path)
{
    struct stat info
    {};
    ::stat(path.c_str(), &info);
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    return name;
}

} // namespace

// An entry for a file that cannot be read as one is set aside under a name that says so and
// named on standard error; the write goes on.
TEST(WriteTextFile, ADamagedJournalEntryIsSetAsideAndNeverStopsAWrite)
{
    const struct
    {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "shorter than its header"},
        {"a saved copy of the earlier kind", "kolkomet saved copy 1\n4 9\n/Text.txt\nabcd",
         "not a journal entry"},
        {"the header cut short", std::string("kolkomet journal 2\n") + std::string(30, '\x01'),
         "shorter than its header"},
        {"sizes that do not fit", std::string("kolkomet journal 2\n") + std::string(72, '\x01'),
         "its sizes do not fit"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").c_str());
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
        const std::string path = folder / "Text.txt";
        WriteTextFile(path, u"старый");
        fs::create_hard_link(path, folder / "link.txt");
        const std::string journal = SaveCopiesFolder();
        fs::create_directories(journal);
        const std::string entry = journal + EntryNameOf(path);
        WriteBytes(entry, row.bytes);

        const std::string told = StandardErrorOf(folder, [&] { WriteTextFile(path, u"новый"); });
        EXPECT_EQ(told, std::string(program_invocation_short_name) + ": the save journal entry \"" +
                            entry + "\" cannot be used (" + row.reason +
                            "); it is set aside as \"" + entry +
                            ".damaged-1\", without a copy of the earlier text to open, as its "
                            "bytes cannot be trusted\n");
        EXPECT_EQ(ReadTextFile(path), u"новый");
        EXPECT_EQ(ReadBytes(entry + ".damaged-1"), row.bytes);
        EXPECT_EQ(ListFolder(journal), EntryNameOf(path) + ".damaged-1");
    }
}

// Without a data folder that takes a journal, an overwrite in place keeps its journal in the
// runtime folder; without either it is made all the same, with one line a run that names the
// journal's folder and why it takes none.
TEST(WriteTextFile, WithoutAWritableDataFolderTheJournalGoesToTheRuntimeFolderOrIsMadeWithout)
{
    const struct
    {
        const char* name;
        bool underAFile; // the data folder is under a file, else its journal folder anyone may
                         // write
        bool runtime;
        const char* told; // with FOLDER, PATH and NAME for what they are
    } cases[] = {
        {"a runtime folder", true, true, ""},
        {"no runtime folder", true, false,
         "NAME: no save journal can be kept in \"FOLDER\" (Not a directory); a crash while "
         "\"PATH\" is written cannot be undone\n"},
        {"a journal folder anyone may write, and a runtime folder", false, true, ""},
        {"a journal folder anyone may write, and no runtime folder", false, false,
         "NAME: no save journal is kept in \"FOLDER\": the folder may be written by other users, "
         "so its entries are not trusted; a crash while \"PATH\" is written cannot be undone\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        // A data folder under a file: no folder can be made there.
        WriteBytes(folder / "file", "");
        ScopedEnvironment data("XDG_DATA_HOME",
                               (folder / (row.underAFile ? "file/data" : "data")).c_str());
        if (!row.underAFile) {
            fs::create_directories(SaveCopiesFolder());
            fs::permissions(SaveCopiesFolder(), fs::perms::all);
        }
        fs::create_directory(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all);
        ScopedEnvironment runtime("XDG_RUNTIME_DIR",
                                  row.runtime ? (folder / "run").c_str() : nullptr);
        const std::string path = folder / "Text.txt";
        const std::string other = folder / "Result.txt";
        WriteTextFile(path, u"старый");
        WriteTextFile(other, u"старый");
        fs::create_hard_link(path, folder / "link.txt");
        fs::create_hard_link(other, folder / "link2.txt");

        const std::string told = StandardErrorOf(folder, [&] {
            WriteTextFile(path, u"новый");
            WriteTextFile(other, u"новый");
        });
        EXPECT_EQ(ReadTextFile(path), u"новый");
        EXPECT_EQ(ReadTextFile(other), u"новый");
        EXPECT_EQ(told, Filled(row.told, {{"NAME", program_invocation_short_name},
                                          {"FOLDER", SaveCopiesFolder()},
                                          {"PATH", path}}));
        if (row.runtime) {
            EXPECT_EQ(ListFolder(folder / "run/kolkomet/saves-in-progress"), "");
        }
    }
}

// The working files saved at the end onto a full disk give the system's reason.
TEST(WorkingFiles, ASaveOntoAFullDiskGivesTheReason)
{
    TempFolder root;
    const std::string disk = root / "disk";
    const SmallDisk mounted(disk, "size=64k");
    if (!mounted.Why().empty()) {
        GTEST_SKIP() << mounted.Why();
    }
    const std::string folder = disk + "/";
    WriteBytes(folder + "filler", std::string(64 * 1024, 'x'));
    WorkingSet set;
    set.critique = Text(100000, u'т');
    const SaveReport report = SaveWorkingFiles(folder, set, WorkingFile::Critique);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].reason, "No space left on device");
}

namespace {

// FNV-1a, 64 bits, as the journal sums its bytes.
std::uint64_t Fnv(const std::string& bytes)
{
    std::uint64_t sum = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        sum = (sum ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return sum;
}

void PutNumber(std::string& into, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        into.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    }
}

// A journal entry of a file of at most one block that puts old back where newBytes were
// being written.
std::string JournalEntry(const std::string& path, const std::string& old,
                         const std::string& newBytes)
{
    struct stat info
    {};
    ::stat(path.c_str(), &info);
    std::vector<std::uint64_t> pieces;
    for (std::size_t at = 2; at < newBytes.size();) {
        std::size_t end = newBytes.size();
        if (old.size() > at && old.size() < end) {
            end = old.size();
        }
        pieces.push_back(Fnv(newBytes.substr(at, end - at)));
        at = end;
    }
    std::string entry = "kolkomet journal 2\n";
    const std::uint64_t headerSize = entry.size() + 8 * 9 + path.size() + 8 * pieces.size() + 8;
    for (const std::uint64_t number :
         {headerSize, static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(old.size()), Fnv(old),
          static_cast<std::uint64_t>(newBytes.size()), Fnv(newBytes), std::uint64_t{512},
          static_cast<std::uint64_t>(path.size())}) {
        PutNumber(entry, number);
    }
    entry += path;
    for (const std::uint64_t piece : pieces) {
        PutNumber(entry, piece);
    }
    PutNumber(entry, Fnv(entry));
    return entry + old;
}

} // namespace

// A journal entry is trusted only from a folder of the user's own that no one else may write,
// reached at most through the user's own link, only when it is a file of the user's own with
// no other link, and only when its sizes are those of a real entry: otherwise the bytes
// another user planted never reach the user's file. A file cut short behind a folder that is
// not trusted is named once a run, with its entry and why the folder is not trusted.
TEST_F(TwoUsers, OnlyTheUsersOwnJournalEntriesAreUsed)
{
    const std::string planted = Utf16File(u"ssh-ed25519 AAAA чужой ключ");
    const std::string mine = Utf16File(u"моё");
    const std::string torn = std::string(2, '\0') + mine.substr(2);
    const char* put = "put back the earlier text of \"PATH\", whose saving was cut short";
    const struct
    {
        const char* name;
        mode_t journalMode;
        uid_t journalOwner;
        uid_t linkOwner; // of a link in the journal folder's place, when not 0
        uid_t entryOwner;
        bool otherLink; // the entry has a second name
        bool empty;     // the file is empty and the entry's new size 0
        bool used;
        const char* told; // after "NAME: ", with PATH, ENTRY and FOLDER for what they are
    } cases[] = {
        {"the user's own", 0700, Me, 0, Me, false, false, true, put},
        {"through the user's own link", 0700, Me, Me, Me, false, false, true, put},
        {"a folder others may write", 0777, Me, 0, Me, false, false, false,
         "\"PATH\" was left cut short by a saving in place, and the save journal entry \"ENTRY\" "
         "made for it is not used: the folder \"FOLDER\" may be written by other users, so its "
         "entries are not trusted"},
        {"a folder its group may write", 0770, Me, 0, Me, false, false, false,
         "\"PATH\" was left cut short by a saving in place, and the save journal entry \"ENTRY\" "
         "made for it is not used: the folder \"FOLDER\" may be written by other users, so its "
         "entries are not trusted"},
        {"another user's folder", 0755, Other, 0, Me, false, false, false,
         "\"PATH\" was left cut short by a saving in place, and the save journal entry \"ENTRY\" "
         "made for it is not used: the folder \"FOLDER\" belongs to another user, so its "
         "entries are not trusted"},
        {"through another user's link", 0700, Me, Other, Me, false, false, false,
         "\"PATH\" was left cut short by a saving in place, and the save journal entry \"ENTRY\" "
         "made for it is not used: the folder \"FOLDER\" is reached through a link of another "
         "user, so its entries are not trusted"},
        {"through the user's own link to another user's folder", 0755, Other, Me, Me, false, false,
         false,
         "\"PATH\" was left cut short by a saving in place, and the save journal entry \"ENTRY\" "
         "made for it is not used: the folder \"FOLDER\" belongs to another user, so its "
         "entries are not trusted"},
        {"an entry of another user", 0700, Me, 0, Other, false, false, false,
         "the save journal entry \"ENTRY\" cannot be used (it is not a file of the user's own "
         "with no other name); it is set aside as \"ENTRY.damaged-1\", without a copy of the "
         "earlier text to open, as its bytes cannot be trusted"},
        {"an entry with another link", 0700, Me, 0, Me, true, false, false,
         "the save journal entry \"ENTRY\" cannot be used (it is not a file of the user's own "
         "with no other name); it is set aside as \"ENTRY.damaged-1\", without a copy of the "
         "earlier text to open, as its bytes cannot be trusted"},
        {"a new size of 0", 0700, Me, 0, Me, false, true, false,
         "the save journal entry \"ENTRY\" cannot be used (its sizes do not fit); it is set "
         "aside as \"ENTRY.damaged-1\", without a copy of the earlier text to open, as its "
         "bytes cannot be trusted; \"PATH\" may be left cut short"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempFolder world;
        ::chmod(world.Path().c_str(), 0755);
        const std::string home = FolderOf(world, "home", Me, 0700);
        const std::string dataHome = FolderOf(world, "home/data", Me, 0700);
        FolderOf(world, "home/data/kolkomet", Me, 0700);
        const std::string path = home + "keys.txt";
        WriteBytes(path, row.empty ? "" : torn);
        Ignored(::chown(path.c_str(), Me, Me));
        const std::string before = ReadBytes(path);

        std::string journal = dataHome + "kolkomet/saves-in-progress";
        if (row.linkOwner != 0) {
            const std::string target = FolderOf(world, "elsewhere", row.journalOwner, 0700);
            fs::create_symlink(target, journal);
            Ignored(::lchown(journal.c_str(), row.linkOwner, row.linkOwner));
            journal = target;
        } else {
            FolderOf(world, "home/data/kolkomet/saves-in-progress", row.journalOwner, 0700);
            journal += "/";
        }
        const std::string entry = journal + EntryNameOf(path);
        WriteBytes(entry, JournalEntry(path, planted, row.empty ? "" : mine));
        Ignored(::chown(entry.c_str(), row.entryOwner, row.entryOwner));
        ::chmod(entry.c_str(), 0644);
        if (row.otherLink) {
            fs::create_hard_link(entry, home + "entry-link");
        }
        ::chmod(journal.c_str(), row.journalMode);

        const std::string folder = dataHome + "kolkomet/saves-in-progress/";
        EXPECT_EQ(StandardErrorAsUser(Me, dataHome, world / "stderr.txt",
                                      [] {
                                          RecoverInterruptedSaves();
                                          RecoverInterruptedSaves();
                                      }),
                  Filled(std::string("NAME: ") + row.told + "\n",
                         {{"NAME", program_invocation_short_name},
                          {"PATH", path},
                          {"ENTRY", folder + EntryNameOf(path)},
                          {"FOLDER", folder}}));
        EXPECT_EQ(ReadBytes(path), row.used ? planted : before);
    }
}

// An entry set aside keeps its earlier text beside it, byte for byte, under a name with the
// file's own extension, and the line on standard error names it and says what happened; an
// entry whose bytes cannot be trusted keeps only itself, and the line names the file it may
// leave cut short.
TEST(RecoverInterruptedSaves, AnEntrySetAsideKeepsItsEarlierTextToOpen)
{
    const std::string marked = Utf16File(u"старый");
    const std::string unmarked = marked.substr(2);
    const std::string mine = Utf16File(u"новый текст");
    enum class World { AnotherText, FileGone, SavedWhole, DamagedOldText };
    const struct
    {
        const char* name;
        World world;
        const char* file;
        std::string old;
        const char* told; // after "NAME: ", with PATH, ENTRY and WHERE for what they are
        const char* listing;
        const char* kept; // the copy to open, when there is one
    } cases[] = {
        {"another text", World::AnotherText, "Text.txt", marked,
         "\"PATH\" holds neither the text of its cut-short saving nor the earlier one; the "
         "earlier text is kept in \"ENTRY.kept-1.txt\"",
         "ENTRY.kept-1 ENTRY.kept-1.txt", ".kept-1.txt"},
        {"another text over earlier bytes without FF FE", World::AnotherText, "Text.txt", unmarked,
         "\"PATH\" holds neither the text of its cut-short saving nor the earlier one; the "
         "earlier text is kept in \"ENTRY.kept-1.txt\"",
         "ENTRY.kept-1 ENTRY.kept-1.txt", ".kept-1.txt"},
        {"the file gone", World::FileGone, "Text.txt", marked,
         "the file at \"PATH\" (WHERE) whose saving was cut short was not found; its earlier "
         "text is kept in \"ENTRY.waiting.txt\", and the save journal entry \"ENTRY.waiting\" "
         "waits for a later start",
         "ENTRY.waiting ENTRY.waiting.txt", ".waiting.txt"},
        {"a file of UTF-8 with an extension of its own gone", World::FileGone, "reply.md",
         "# Старый ответ\n",
         "the file at \"PATH\" (WHERE) whose saving was cut short was not found; its earlier "
         "text is kept in \"ENTRY.waiting.md\", and the save journal entry \"ENTRY.waiting\" "
         "waits for a later start",
         "ENTRY.waiting ENTRY.waiting.md", ".waiting.md"},
        {"the file saved whole since", World::SavedWhole, "Text.txt", marked,
         "\"PATH\" has been replaced by another file since its saving was cut short, so nothing "
         "is put back there; the earlier text of the file it replaced (WHERE) is kept in "
         "\"ENTRY.waiting.txt\", and the save journal entry \"ENTRY.waiting\" waits in case "
         "that file comes back",
         "ENTRY.waiting ENTRY.waiting.txt", ".waiting.txt"},
        {"a damaged copy of the old text", World::DamagedOldText, "Text.txt", marked,
         "the save journal entry \"ENTRY\" cannot be used (its copy of the old text fails its "
         "checksum); it is set aside as \"ENTRY.damaged-1\", without a copy of the earlier text "
         "to open, as its bytes cannot be trusted; \"PATH\" may be left cut short",
         "ENTRY.damaged-1", nullptr},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").c_str());
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
        const std::string path = folder / row.file;
        WriteBytes(path, std::string(2, '\0') + mine.substr(2));
        const std::string name = EntryNameOf(path);
        const std::string journal = SaveCopiesFolder();
        fs::create_directories(journal);
        std::string bytes = JournalEntry(path, row.old, mine);
        struct stat info
        {};
        ::stat(path.c_str(), &info);
        char where[96];
        std::snprintf(where, sizeof where, "device %llx, inode %llu",
                      static_cast<unsigned long long>(info.st_dev),
                      static_cast<unsigned long long>(info.st_ino));
        switch (row.world) {
        case World::AnotherText:
            WriteBytes(path, Utf16File(u"другая программа"));
            break;
        case World::FileGone:
            fs::rename(path, folder / "Moved.txt");
            break;
        case World::SavedWhole:
            WriteTextFile(path, u"сохранённый заново");
            break;
        case World::DamagedOldText:
            bytes.back() = static_cast<char>(bytes.back() ^ 1);
            break;
        }
        WriteBytes(journal + name, bytes);

        EXPECT_EQ(StandardErrorOf(folder, [] { RecoverInterruptedSaves(); }),
                  Filled(std::string("NAME: ") + row.told + "\n",
                         {{"NAME", program_invocation_short_name},
                          {"PATH", path},
                          {"ENTRY", journal + name},
                          {"WHERE", where}}));
        EXPECT_EQ(ListFolder(journal), Filled(row.listing, {{"ENTRY", name}}));
        if (row.kept) {
            EXPECT_EQ(ReadBytes(journal + name + row.kept), row.old);
        }
    }
}

// A journal folder that takes no change leaves an entry where it is: a start says so once,
// with the reason, and claims no copy.
TEST_F(TwoUsers, AnEntryThatCannotBeSetAsideIsToldOnceWithTheReason)
{
    const std::string home = FolderOf(root, "home", Me, 0700);
    const std::string path = home + "Text.txt";
    WriteBytes(path, Utf16File(u"другая программа"));
    Ignored(::chown(path.c_str(), Me, Me));
    FolderOf(root, "data/kolkomet", Me, 0700);
    const std::string journal = FolderOf(root, "data/kolkomet/saves-in-progress", Me, 0700);
    const std::string entry = journal + EntryNameOf(path);
    WriteBytes(entry, JournalEntry(path, Utf16File(u"старый"), Utf16File(u"новый")));
    Ignored(::chown(entry.c_str(), Me, Me));
    ::chmod(journal.c_str(), 0500);

    const std::string log = root / "stderr.txt";
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::fflush(stderr);
    EXPECT_EQ(AsUser(Me, data,
                     [&] {
                         ::dup2(file, 2);
                         RecoverInterruptedSaves();
                         RecoverInterruptedSaves();
                         std::fflush(stderr);
                     }),
              "");
    ::close(file);
    EXPECT_EQ(ReadBytes(log), std::string(program_invocation_short_name) + ": \"" + path +
                                  "\" holds neither the text of its cut-short saving nor the "
                                  "earlier one; its save journal entry \"" +
                                  entry + "\" cannot be set aside: Permission denied\n");
    EXPECT_EQ(ListFolder(journal), EntryNameOf(path));
}

// A start that cannot reach a cut-short text or its entry says so once, with the reason; a
// later write names the entry in its way.
TEST_F(TwoUsers, AStartThatCannotPutATextBackSaysWhyOnce)
{
    enum class Closed { File, Folder, Entry };
    const struct
    {
        const char* name;
        Closed closed;
        const char* told; // after "NAME: ", with PATH, ENTRY and FOLDER for what they are
    } cases[] = {
        {"a file that may not be written", Closed::File,
         "cannot put back the earlier text of \"PATH\", whose saving was cut short (Permission "
         "denied); the save journal entry \"ENTRY\" keeps it for a later start\n"},
        {"a journal folder that may not be read", Closed::Folder,
         "the save journal folder \"FOLDER\" cannot be read (Permission denied); a text whose "
         "saving was cut short there is not put back\n"},
        {"an entry that may not be read", Closed::Entry,
         "the save journal entry \"ENTRY\" cannot be read (Permission denied); the text whose "
         "saving it was made for is not put back\n"
         "NAME: the earlier save journal entry \"ENTRY\" stays (Permission denied); a crash "
         "while \"PATH\" is written cannot be undone\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempFolder world;
        ::chmod(world.Path().c_str(), 0755);
        const std::string home = FolderOf(world, "home", Me, 0700);
        const std::string dataHome = FolderOf(world, "data", Me, 0700);
        FolderOf(world, "data/kolkomet", Me, 0700);
        const std::string journal = FolderOf(world, "data/kolkomet/saves-in-progress", Me, 0700);
        const std::string path = home + "Text.txt";
        const std::string mine = Utf16File(u"новый");
        WriteBytes(path, std::string(2, '\0') + mine.substr(2));
        fs::create_hard_link(path, home + "link.txt");
        Ignored(::chown(path.c_str(), Me, Me));
        const std::string entry = journal + EntryNameOf(path);
        WriteBytes(entry, JournalEntry(path, Utf16File(u"старый"), mine));
        Ignored(::chown(entry.c_str(), Me, Me));
        const std::string closed = row.closed == Closed::File     ? path
                                   : row.closed == Closed::Folder ? journal
                                                                  : entry;
        ::chmod(closed.c_str(), row.closed == Closed::File ? 0444 : 0);

        const std::string log = world / "stderr.txt";
        const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::fflush(stderr);
        AsUser(Me, dataHome, [&] {
            ::dup2(file, 2);
            RecoverInterruptedSaves();
            RecoverInterruptedSaves();
            if (row.closed == Closed::Entry) {
                WriteTextFile(path, u"новый");
            }
            std::fflush(stderr);
        });
        ::close(file);
        std::string told = std::string("NAME: ") + row.told;
        for (const auto& [word, value] : {std::pair<std::string, std::string>{"PATH", path},
                                          {"ENTRY", entry},
                                          {"FOLDER", journal},
                                          {"NAME", program_invocation_short_name}}) {
            for (std::size_t at; (at = told.find(word)) != std::string::npos;) {
                told.replace(at, word.size(), value);
            }
        }
        EXPECT_EQ(ReadBytes(log), told);
    }
}

// A file another writer holds is not written, and the error says why.
TEST(WriteTextFile, AFileAnotherWriterHoldsSaysSo)
{
    TempFolder folder;
    const std::string path = folder / "Text.txt";
    WriteTextFile(path, u"старый");
    fs::create_hard_link(path, folder / "link.txt");
    const int held = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::string error;
    int code = 0;
    try {
        WriteTextFile(path, u"новый");
    } catch (const FileError& failure) {
        error = failure.what();
        code = failure.Code();
    }
    ::close(held);
    EXPECT_EQ(error, "Cannot create file \"" + path + "\". Another program is writing the file");
    EXPECT_EQ(code, EBUSY);
    EXPECT_EQ(ReadTextFile(path), u"старый");
}

// A new text on its way to an overwrite in place leaves a small data folder to its journal
// entry: an entry that fits there alone is kept.
TEST(TextFileWriter, ASmallDataFolderStillTakesTheJournalEntry)
{
    TempFolder folder;
    const std::string disk = folder / "data";
    const SmallDisk mounted(disk, "size=192k,mode=0700");
    if (!mounted.Why().empty()) {
        GTEST_SKIP() << mounted.Why();
    }
    ScopedEnvironment data("XDG_DATA_HOME", disk.c_str());
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    const std::string path = folder / "Text.txt";
    WriteTextFile(path, Text(30000, u'с'));
    fs::create_hard_link(path, folder / "link.txt");
    const Text text(75000, u'н');

    EXPECT_EQ(StandardErrorOf(folder,
                              [&] {
                                  TextFileWriter writer(path);
                                  writer.Append(text);
                                  writer.Commit();
                              }),
              "");
    EXPECT_EQ(ReadTextFile(path), text);
}
