// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "TempFolder.h"
#include "storage/TemporaryFile.h"
#include "storage/TextFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace storage;
namespace fs = std::filesystem;

namespace {

// The bytes of a text in the program's format.
std::string Utf16File(const Text& text, bool withMark = true)
{
    // The mark FF FE is followed by each code unit low byte first, so u"A" becomes FF FE 41 00.
    std::string bytes = withMark ? "\xFF\xFE" : "";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// Returns the message of a thrown FileError, or "no error" when the call returns; any other
// exception passes through to the test.
template <typename Call>
std::string ErrorOf(Call&& call)
{
    try {
        call();
    } catch (const FileError& error) {
        return error.what();
    }
    return "no error";
}

mode_t Permissions(const std::string& path)
{
    struct stat info
    {};
    ::stat(path.c_str(), &info);
    // The mask keeps the permission bits plus setuid, setgid and sticky and drops the file type;
    // if stat fails, the zero-initialised info gives 0.
    return info.st_mode & 07777;
}

} // namespace

TEST(ReadTextFile, DecodesUtf16LittleEndian)
{
    // Bytes are read back as UTF-16 little-endian: "ABCD" pairs 41 42 and 43 44 into U+4241 and
    // U+4443, and a trailing odd byte or a lone byte is dropped.
    const struct
    {
        const char* name;
        std::string bytes;
        Text expected;
    } cases[] = {
        {"with the byte-order mark", Utf16File(u"Привет,\r\nмир"), u"Привет,\r\nмир"},
        {"without the byte-order mark", Utf16File(u"Без метки", false), u"Без метки"},
        {"ASCII turns into two-byte garbage", "ABCD", u"\u4241\u4443"},
        {"a last odd byte is ignored", std::string("\xFF\xFE\x41\x00\x42", 5), u"A"},
        {"one byte", "A", u""},
        {"the mark only", "\xFF\xFE", u""},
        {"empty file", "", u""},
        {"U+0000 ends the text", Utf16File(Text(u"до\0после", 8)), u"до"},
        {"surrogates pass unchanged", Utf16File(u"\U0001F600\xDC00"), u"\U0001F600\xDC00"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // WriteBytes truncates, so each case reuses one file without leftovers from the previous
        // one.
        WriteBytes(folder / "file.txt", c.bytes);
        EXPECT_EQ(ReadTextFile(folder / "file.txt"), c.expected);
    }
}

TEST(ReadTextFile, FailsWithTheFileAndTheReason)
{
    TempFolder folder;
    // Messages quote the path and then give the system's reason text.
    EXPECT_EQ(ErrorOf([&] { ReadTextFile(folder / "missing.txt"); }),
              "Cannot open file \"" + folder / "missing.txt" + "\". No such file or directory");
    fs::create_directory(folder / "folder.txt");
    EXPECT_EQ(ErrorOf([&] { ReadTextFile(folder / "folder.txt"); }),
              "Cannot open file \"" + folder / "folder.txt" + "\". Is a directory");
}

TEST(WriteTextFile, WritesTheMarkAndTheCodeUnitsExactly)
{
    TempFolder folder;
    // A surrogate pair and a lone high surrogate check that code units are written verbatim, with
    // no UTF-16 validation.
    const Text text = u"Строка\r\nвторая \U0001F600 \xD800 конец";
    WriteTextFile(folder / "out.txt", text);
    EXPECT_EQ(ReadBytes(folder / "out.txt"), Utf16File(text));
    EXPECT_EQ(ReadTextFile(folder / "out.txt"), text);
    WriteTextFile(folder / "out.txt", u"");
    // An empty text still gets the two-byte mark.
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "\xFF\xFE");
    EXPECT_EQ(ListFolder(folder.Path()), "out.txt") << "no temporary file is left";
}

TEST(WriteTextFile, ReplacingKeepsThePermissionBits)
{
    TempFolder folder;
    WriteBytes(folder / "kept.txt", "old");
    ::chmod((folder / "kept.txt").c_str(), 0640);
    // The save must carry 0640 over onto the rewritten file instead of using the default creation
    // mode.
    WriteTextFile(folder / "kept.txt", u"новое");
    EXPECT_EQ(Permissions(folder / "kept.txt"), 0640u);
    EXPECT_EQ(ReadTextFile(folder / "kept.txt"), u"новое");
}

TEST(WriteTextFile, WritesThroughASymbolicLink)
{
    TempFolder folder;
    fs::create_directory(folder / "real");
    WriteBytes(folder / "real/target.txt", "old");
    // The relative target resolves against the link's own folder; the write must reach
    // real/target.txt, keep link.txt a link and leave no extra file in real.
    fs::create_symlink("real/target.txt", folder / "link.txt");
    WriteTextFile(folder / "link.txt", u"через ссылку");
    EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
    EXPECT_EQ(ReadTextFile(folder / "real/target.txt"), u"через ссылку");
    EXPECT_EQ(ListFolder(folder / "real"), "target.txt");
}

TEST(WriteTextFile, WritesAPipeDirectly)
{
    TempFolder folder;
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing blocks until a reader opens it, so the reader runs on its own
    // thread before the write.
    std::thread reader([&] { received = ReadBytes(pipe); });
    WriteTextFile(pipe, u"в трубу");
    reader.join();
    EXPECT_EQ(received, Utf16File(u"в трубу"));
    // The FIFO must not be replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST(WriteTextFile, AFolderInTheWayIsACreateError)
{
    TempFolder folder;
    fs::create_directory(folder / "Result.txt");
    EXPECT_EQ(ErrorOf([&] { WriteTextFile(folder / "Result.txt", u"x"); }),
              "Cannot create file \"" + folder / "Result.txt" + "\". Is a directory");
    // The directory in the way is left untouched.
    EXPECT_TRUE(fs::is_directory(folder / "Result.txt"));
    // Missing parent folders are not created; the failure reports the full path given.
    EXPECT_EQ(ErrorOf([&] { WriteTextFile(folder / "no/such/file.txt", u"x"); }),
              "Cannot create file \"" + folder / "no/such/file.txt" +
                  "\". No such file or directory");
}

TEST(WriteTextFile, AFullDeviceIsAWriteError)
{
    // Writes to /dev/full fail for lack of space, and this failure is reported without a path.
    EXPECT_EQ(ErrorOf([] { WriteTextFile("/dev/full", u"x"); }), "Stream write error");
}

TEST(WriteTextFile, ADiskFillingUpLeavesTheOldFileIntact)
{
    TempFolder folder;
    const std::string path = folder / "Text.txt";
    WriteTextFile(path, u"вчерашний текст");
    const std::string before = ReadBytes(path);

    // Files may grow to 64 bytes only, as on a disk that fills up during the write.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 64;
    // SIGXFSZ is ignored so that exceeding the file size limit makes the write fail instead of
    // killing the test process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 1000 code units need 2002 bytes with the mark, far over the 64-byte limit; the limit and
    // handler are put back right after, before any expectation runs.
    const std::string error = ErrorOf([&] { WriteTextFile(path, Text(1000, u'ж')); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(error, "Stream write error");
    // The old file keeps its bytes exactly.
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ListFolder(folder.Path()), "Text.txt") << "the temporary file is removed";
}

TEST(WriteTextFile, AFileThatMayNotBeWrittenStaysAsItWas)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not stop root";
    }
    TempFolder folder;
    const std::string path = folder / "locked.txt";
    WriteBytes(path, "old");
    ::chmod(path.c_str(), 0444);
    // With mode 0444 the save fails at creation and the old content stays.
    EXPECT_EQ(ErrorOf([&] { WriteTextFile(path, u"new"); }),
              "Cannot create file \"" + path + "\". Permission denied");
    EXPECT_EQ(ReadBytes(path), "old");
}

TEST(ReadTextFile, APipeWithoutAWriterReadsAsEmptyAtOnce)
{
    TempFolder folder;
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // With no writer, reading the FIFO returns empty at once instead of blocking;
    // FileKind::RegularOnly refuses it with an open error.
    EXPECT_EQ(ReadTextFile(pipe), u"");
    EXPECT_EQ(ErrorOf([&] { ReadTextFile(pipe, FileKind::RegularOnly); }),
              "Cannot open file \"" + pipe + "\". Not a regular file");
}

TEST(ReadTextFile, APipeWithAWriterIsReadToItsEnd)
{
    TempFolder folder;
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The writer holds the pipe open and writes in two parts, with a pause between them.
    const int writer = ::open(pipe.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // Six bytes are the mark and two code units; the 50 ms pause makes the reader wait on an empty
    // pipe while a writer still holds it open.
    std::thread write([&] {
        const std::string bytes = Utf16File(u"из трубы");
        ASSERT_EQ(::write(writer, bytes.data(), 6), 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::write(writer, bytes.data() + 6, bytes.size() - 6),
                  static_cast<ssize_t>(bytes.size() - 6));
        ::close(writer);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A read-only open with O_NONBLOCK returns at once on a FIFO; the writer end is open already
    // through O_RDWR.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The /proc/self/fd path reopens the same pipe; its end of file comes only when the writer
    // thread closes the last write end.
    const Text text = ReadTextFile("/proc/self/fd/" + std::to_string(reader));
    write.join();
    ::close(reader);
    EXPECT_EQ(text, u"из трубы");
}

// A bounded read waits for a silent writer only so long; a writer that pauses for less goes
// on being read.
TEST(ReadTextFile, APipeWhoseWriterStaysSilentTimesOut)
{
    TempFolder folder;
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int writer = ::open(pipe.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // The writer is open but silent, so a 100 ms bound ends in "Timed out" instead of waiting for
    // ever.
    EXPECT_EQ(ErrorOf([&] { ReadTextFile(pipe, FileKind::Any, 100); }),
              "Cannot open file \"" + pipe + "\". Timed out");
    std::thread write([&] {
        const std::string bytes = Utf16File(u"по частям");
        // Twenty bytes go out four at a time, each after a 30 ms pause, well inside the 1000 ms
        // bound of the read below.
        for (std::size_t at = 0; at < bytes.size(); at += 4) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ASSERT_GT(
                ::write(writer, bytes.data() + at, std::min<std::size_t>(4, bytes.size() - at)), 0);
        }
        ::close(writer);
    });
    EXPECT_EQ(ReadTextFile(pipe, FileKind::Any, 1000), u"по частям");
    write.join();
}

TEST(ReadTextFile, AnEndlessOrHugeFileIsTooLarge)
{
    TempFolder folder;
    const std::string huge = folder / "huge.txt";
    WriteBytes(huge, "");
    // Truncating past MaxTextFileBytes makes a sparse file two bytes over the limit, and /dev/zero
    // never ends; both must be refused before being read whole.
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(MaxTextFileBytes + 2)), 0);
    for (const std::string& path : {std::string("/dev/zero"), huge}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ErrorOf([&] { ReadTextFile(path); }),
                  "Cannot open file \"" + path + "\". File too large");
    }
}

TEST(WriteTextFile, AnOpenStreamIsWrittenAsTheShellSetItUp)
{
    TempFolder folder;
    const std::string log = folder / "log.txt";
    WriteBytes(log, "before|");
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // Both paths name the descriptor opened with O_APPEND; each save appends its own mark and text
    // after "before|" instead of truncating.
    WriteTextFile("/dev/fd/" + std::to_string(fd), u"A");
    WriteTextFile("/proc/self/fd/" + std::to_string(fd), u"B");
    ::close(fd);
    EXPECT_EQ(ReadBytes(log), "before|" + Utf16File(u"A") + Utf16File(u"B"));
}

TEST(WriteTextFile, AFolderThatTakesNoNewFileIsWrittenInPlace)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not stop root";
    }
    TempFolder folder;
    fs::create_directory(folder / "closed");
    const std::string path = folder / "closed/Text.txt";
    WriteTextFile(path, u"старое, длинное");
    ::chmod((folder / "closed").c_str(), 0555);
    WriteTextFile(path, u"новое");
    ::chmod((folder / "closed").c_str(), 0755);
    EXPECT_EQ(ReadTextFile(path), u"новое");
    EXPECT_EQ(ListFolder(folder / "closed"), "Text.txt");
}

TEST(WriteTextFile, HardLinksStayLinked)
{
    TempFolder folder;
    WriteTextFile(folder / "one.txt", u"старое");
    fs::create_hard_link(folder / "one.txt", folder / "two.txt");
    // A rename of a new file over one.txt would leave two.txt on the old content, so two.txt
    // showing the new text with a link count of 2 shows the existing file itself was rewritten.
    WriteTextFile(folder / "one.txt", u"новое");
    EXPECT_EQ(ReadTextFile(folder / "two.txt"), u"новое");
    EXPECT_EQ(fs::hard_link_count(folder / "one.txt"), 2u);
}

TEST(WriteTextFile, ALoopOfLinksIsAnErrorAndStays)
{
    TempFolder folder;
    fs::create_symlink("b.txt", folder / "a.txt");
    fs::create_symlink("a.txt", folder / "b.txt");
    // Each link points at the other, so resolving fails with too many levels; the save reports it
    // and neither link is replaced.
    EXPECT_EQ(ErrorOf([&] { WriteTextFile(folder / "a.txt", u"x"); }),
              "Cannot create file \"" + folder / "a.txt" + "\". Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(folder / "a.txt"));
    EXPECT_TRUE(fs::is_symlink(folder / "b.txt"));
}

TEST(WriteTextFile, AKilledSaveLeavesNothingBehind)
{
    TempFolder folder;
    const std::string path = folder / "Text.txt";
    WriteTextFile(path, u"вчерашний текст");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 32 << 20 code units make 64 MiB per save, so the kill at 300 ms very likely lands
        // mid-write; the child never leaves the loop.
        const Text big(32 << 20, u'ж');
        for (;;) {
            WriteTextFile(path, big);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Wherever the save was cut off, only Text.txt may remain.
    EXPECT_EQ(ListFolder(folder.Path()), "Text.txt");
}

TEST(WriteTextFile, TemporaryFilesOfAProcessThatIsGoneAreRemoved)
{
    TempFolder folder;
    const pid_t gone = ::fork();
    // The child exits at once and is reaped, so its pid names no running process unless reused.
    if (gone == 0) {
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    const std::string stale = folder / (".Text.txt.tmp-" + std::to_string(gone) + "-0");
    const std::string running = folder / (".Text.txt.tmp-1-0"); // init never goes
    WriteBytes(stale, "left by a crash");
    WriteBytes(running, "still being written");
    WriteTextFile(folder / "Text.txt", u"x");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
}

// The start's one look through the working folder removes what each working file's crashed
// save left, and nothing of other names or of running processes.
TEST(WriteTextFile, OneSweepRemovesTheTemporariesOfEachNameGiven)
{
    TempFolder folder;
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    const struct
    {
        const char* name; // with its process put for %d
        bool stays;
    } cases[] = {
        {".Text.txt.tmp-%d-0", false}, {".Result.txt.tmp-%d-0", false},
        {".Other.txt.tmp-%d-0", true}, // not a name given
        {".Text.txt.tmp-1-0", true},   // init never goes
        {"Text.txt.tmp-%d-0", true},   // not a temporary's name
    };
    const auto named = [gone](const char* name) {
        char path[64];
        // Patterns without %d ignore the extra argument and come out unchanged; 64 bytes hold any
        // name here.
        std::snprintf(path, sizeof path, name, static_cast<int>(gone));
        return std::string(path);
    };
    for (const auto& row : cases) {
        WriteBytes(folder / named(row.name), "left");
    }
    storage::RemoveStaleTemporaries(folder.Path(),
                                    std::vector<std::string>{"Text.txt", "Result.txt"});
    for (const auto& row : cases) {
        EXPECT_EQ(fs::exists(folder / named(row.name)), row.stays) << row.name;
    }
}
