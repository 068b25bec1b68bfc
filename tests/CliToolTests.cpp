// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "TempFolder.h"
#include "cli/CliTool.h"
#include "storage/TextFile.h"
#include "storage/WorkingFiles.h"

#include <gtest/gtest.h>

#include "engine/Utf.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What one run of the tool gives: its exit status and what it wrote to standard output and
// standard error; Shell leaves err empty unless popen fails.
struct CliRun
{
    // RunCli's return value in-process; from Shell, the shell's exit status, or -1 where popen
    // failed or the child did not exit normally.
    int status;
    std::string out;
    std::string err;
};

// Each test gets a fresh TempFolder, and every in-process run is given working folders limited to
// that folder, so no test sees another's files.
class CliToolTest : public ::testing::Test
{
protected:
    TempFolder folder;

    // Runs the tool in the same process through the RunCli overload that takes no input stream,
    // and collects both output streams as strings for comparison.
    CliRun Cli(std::vector<std::string> arguments)
    {
        std::ostringstream out, err;
        const int status =
            cli::RunCli(arguments, storage::WorkingFolders::Only(folder.Path()), out, err);
        return {status, out.str(), err.str()};
    }

    // Writes text through WriteTextFile, so the file is in the program's own format, and gives
    // back its full path so a call can stand directly in an argument list.
    std::string File(const std::string& name, const engine::Text& text)
    {
        storage::WriteTextFile(folder / name, text);
        return folder / name;
    }
};

// The search goes on after the inserted text, at + to.size(), so a replacement that holds from is
// not replaced again: "a\nb" with "\n" to "\r\n" finds 1, becomes "a\r\nb", and the next search
// starts at 3 and finds nothing.
std::string ReplaceAllBytes(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace

// With seed 1 and brief quotes and answers, each sentence of the post is followed by the argument,
// blank lines between them, LF line ends on standard output.
TEST_F(CliToolTest, BriefReplyToTwoSentences)
{
    const CliRun run =
        Cli({"--seed", "1", "--answer-all", "--brief-quotes", "--brief-answers", "--no-highlight",
             "--text", File("a.txt", u"А. Б."), "--arguments", File("b.txt", u"Ну-ну.")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "А.\n\nНу-ну.\n\nБ.\n\nНу-ну.\n");
    EXPECT_EQ(run.err, "");
}

// The five working texts stand for the tool's inputs; the output shows that, with no option given,
// "****" in the arguments is replaced by the saved name, and that --name and --mask choose the
// name and the word it replaces.
TEST_F(CliToolTest, WorkingFilesGiveTheTextsAndTheName)
{
    const storage::WorkingSet set{u"Раз.", u"Слышь, ****, иди.", u"", u"старый ответ", u"Вася"};
    storage::SaveWorkingFiles(folder.Path(), set);
    EXPECT_EQ(Cli({"--answer-all"}).out, "[quote=Вася]Раз.[/quote]\n\nСлышь, Вася, иди.\n");
    EXPECT_EQ(Cli({"--answer-all", "--name", "Петя", "--mask", "Слышь"}).out,
              "[quote=Петя]Раз.[/quote]\n\nПетя, ****, иди.\n");
    // Loading the working files again after both runs and comparing them with the set shows that
    // reading them leaves them as they were.
    EXPECT_EQ(storage::LoadWorkingFiles(folder.Path()), set)
        << "the working files are never written";
}

// With --output, standard output stays empty and the file holds the reply with CR LF line breaks
// and no line break after the last line, unlike the LF text on standard output.
TEST_F(CliToolTest, OutputFileIsInTheProgramsFormat)
{
    storage::SaveWorkingFiles(folder.Path(), {u"Раз.", u"Ну-ну.", u"", u"", u""});
    const CliRun run = Cli({"--answer-all", "--no-highlight", "--output", folder / "reply.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(storage::ReadTextFile(folder / "reply.txt"), u"Раз.\r\n\r\nНу-ну.");
}

// Every argument list with what it gives: status, standard output and standard error.
TEST_F(CliToolTest, EachArgumentListGivesItsOutputStatusAndMessage)
{
    const std::string post = File("a.txt", u"Раз.");
    const std::string retort = File("b.txt", u"Ну-ну.");
    // The UTF-8 file opens with a byte order mark, which --encoding utf-8 must skip.
    WriteBytes(folder / "utf8.txt", "\xEF\xBB\xBFРаз.\nДва.");
    // "Раз" is six bytes in UTF-8, so the lone lead byte after it sits at byte 6, the offset the
    // expected message gives.
    WriteBytes(folder / "bad.txt", "Раз\xD0.");
    WriteBytes(folder / "plain", "");
    const std::string brief = "--brief-answers";
    // Only errors in the argument list end with this hint; errors found while reading or answering
    // do not.
    const std::string hint = "\nkolkomet-cli: Try 'kolkomet-cli --help'.\n";
    // A row's out of "usage" means the usage text is checked by its first line and its width
    // rather than compared whole.
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"help", {"--help"}, "", 0, "usage", ""},
        {"short help", {"-h"}, "", 0, "usage", ""},
        {"version", {"--version"}, "", 0, "kolkomet-cli 1.4\n", ""},
        {"-- ends the options",
         {"--text", post, "--arguments", retort, "--answer-all", brief, "--"},
         "",
         0,
         "[quote]Раз.[/quote]\n\nНу-ну.\n",
         ""},
        {"nothing may follow --",
         {"--", "--help"},
         "",
         2,
         "",
         "kolkomet-cli: Unexpected argument \"--help\"" + hint},
        {"an operand",
         {"Text.txt"},
         "",
         2,
         "",
         "kolkomet-cli: Unexpected argument \"Text.txt\"" + hint},
        {"the post from standard input, as UTF-8",
         {"--text", "-", "--arguments", retort, "--answer-all", "--brief-quotes", brief,
          "--no-highlight"},
         "Первое.\r\nВторое.",
         0,
         "Первое.\n\nНу-ну.\n\nВторое.\n\nНу-ну.\n",
         ""},
        {"arguments from standard input",
         {"--text", post, "--arguments", "-", "--answer-all", brief, "--no-highlight"},
         "Из входа.",
         0,
         "Раз.\n\nИз входа.\n",
         ""},
        {"files as UTF-8",
         {"--encoding", "utf-8", "--text", folder / "utf8.txt", "--arguments", "-", "--answer-all",
          "--brief-quotes", brief, "--no-highlight"},
         "Да.",
         0,
         "Раз.\n\nДа.\n\nДва.\n\nДа.\n",
         ""},
        {"invalid UTF-8 in a file",
         {"--encoding=utf-8", "--text", folder / "bad.txt"},
         "",
         2,
         "",
         "kolkomet-cli: \"" + folder / "bad.txt" + "\": invalid UTF-8 at byte 6\n"},
        {"invalid UTF-8 on standard input",
         {"--text", "-"},
         "\xFF",
         2,
         "",
         "kolkomet-cli: standard input: invalid UTF-8 at byte 0\n"},
        {"standard input twice",
         {"--text", "-", "--arguments", "-"},
         "",
         2,
         "",
         "kolkomet-cli: Only one of --text, --arguments and --additions can read standard "
         "input" +
             hint},
        {"unknown encoding",
         {"--encoding", "koi8-r"},
         "",
         2,
         "",
         "kolkomet-cli: Unknown encoding \"koi8-r\": expected utf-16 or utf-8" + hint},
        {"missing folder",
         {"--folder", folder / "none"},
         "",
         2,
         "",
         "kolkomet-cli: Cannot use folder \"" + folder / "none" + "\": No such file or directory" +
             hint},
        {"a file as the folder",
         {"--folder", folder / "plain"},
         "",
         2,
         "",
         "kolkomet-cli: Cannot use folder \"" + folder / "plain" + "\": Not a directory" + hint},
        {"no critique",
         {"--text", File("blank.txt", u" \r\n ")},
         "",
         1,
         "",
         "kolkomet-cli: Нет текста для критики\n"},
        {"no arguments",
         {"--text", post, "--answer-all"},
         "",
         1,
         "",
         "kolkomet-cli: Не загружены хамские аргументы!\n"},
        {"arguments without a sentence",
         {"--text", post, "--arguments", File("dots.txt", u"..."), "--answer-all"},
         "",
         2,
         "",
         "kolkomet-cli: List index out of bounds (0)\n"},
        {"missing text file",
         {"--text", folder / "none.txt"},
         "",
         2,
         "",
         "kolkomet-cli: Cannot open file \"" + folder / "none.txt" +
             "\". No such file or directory\n"},
        {"unwritable output",
         {"--text", post, "--arguments", post, "--answer-all", "--output", folder.Path()},
         "",
         2,
         "",
         "kolkomet-cli: Cannot create file \"" + folder.Path() + "\". Is a directory\n"},
        {"unknown option", {"--loud"}, "", 2, "", "kolkomet-cli: Unknown option \"--loud\"" + hint},
        {"seed too large",
         {"--seed", "4294967296"},
         "",
         2,
         "",
         "kolkomet-cli: Invalid --seed value \"4294967296\": expected 0 to 4294967295" + hint},
        {"negative seed",
         {"--seed=-1"},
         "",
         2,
         "",
         "kolkomet-cli: Invalid --seed value \"-1\": expected 0 to 4294967295" + hint},
        {"count of nought",
         {"--count", "0"},
         "",
         2,
         "",
         "kolkomet-cli: Invalid --count value \"0\": expected 1 to 1000000" + hint},
        {"--null into a file",
         {"-z", "--output", post},
         "",
         2,
         "",
         "kolkomet-cli: Option --null is for standard output, not --output" + hint},
        {"missing value",
         {"--name"},
         "",
         2,
         "",
         "kolkomet-cli: Option --name needs a value" + hint},
        {"value for a flag",
         {"--answer-all=yes"},
         "",
         2,
         "",
         "kolkomet-cli: Option --answer-all takes no value" + hint},
        {"invalid UTF-8 in a value",
         {"--name", "\xD0\x92\xD0"},
         "",
         2,
         "",
         "kolkomet-cli: Invalid UTF-8 in the value of --name" + hint},
    };
    // Each row runs in-process with its own input stream, so rows that read "-" get their input
    // and the others get none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        std::ostringstream out, err;
        const int status =
            cli::RunCli(c.arguments, storage::WorkingFolders::Only(folder.Path()), in, out, err);
        EXPECT_EQ(status, c.status);
        // The usage must start with its Usage line, and no line of it may be wider than 79
        // characters.
        if (c.out == "usage") {
            EXPECT_EQ(out.str().rfind("Usage: kolkomet-cli [OPTION]...\n", 0), 0u);
            std::istringstream lines(out.str());
            for (std::string line; std::getline(lines, line);) {
                EXPECT_LE(line.size(), 79u) << "a line of the usage is too wide: " << line;
            }
        } else {
            // Statuses follow the rows: 0 on success, 1 where there is nothing to critique or no
            // arguments, 2 for bad options, unreadable input and unwritable output.
            EXPECT_EQ(out.str(), c.out);
        }
        EXPECT_EQ(err.str(), c.err);
    }
}

// Standard input is decoded a block of 64 KiB at a time: sequences of two, three and four
// bytes and a CR LF cut by a block's end read as the same post in UTF-16 does.
TEST_F(CliToolTest, StandardInputReadsTheSameAcrossItsBlocks)
{
    // Each cut sequence is placed so that its first byte is the last byte of a 64 KiB block and
    // the rest falls into the next block.
    constexpr std::size_t Block = 1 << 16;
    std::string utf8;
    engine::Text post;
    const auto add = [&](const std::string& bytes, const engine::Text& text) {
        utf8 += bytes;
        post += text;
    };
    const struct
    {
        std::string bytes;
        engine::Text text;
    } cuts[] = {{"\xD0\xB6", u"ж"},
                {"\xE2\x80\xA6", u"\u2026"},
                {"\xF0\x9F\x98\x80", u"\U0001F600"},
                {"\r\n", u"\r\n"}};
    for (std::size_t n = 0; n < std::size(cuts); ++n) {
        // The sequence starts one byte before the block's end.
        const std::size_t filler = (n + 1) * Block - 1 - utf8.size();
        // The ". " before each cut ends a sentence, so the cut sequence starts a sentence of its
        // own.
        add(std::string(filler - 2, 'a') + ". ", engine::Text(filler - 2, u'a') + u". ");
        add(cuts[n].bytes, cuts[n].text);
        add(" b. ", u" b. ");
    }
    // A lone LF, a lone CR and a final CR each read as a CR LF, so "\n\r" gives two line breaks
    // rather than one.
    add("\n\rend.\r", u"\r\n\r\nend.\r\n");
    const std::vector<std::string> options = {
        "--seed",          "3",           "--answer-all",          "--brief-quotes",
        "--brief-answers", "--arguments", File("b.txt", u"Ну-ну.")};
    std::vector<std::string> fromInput = options;
    fromInput.insert(fromInput.end(), {"--text", "-"});
    std::vector<std::string> fromFile = options;
    fromFile.insert(fromFile.end(), {"--text", File("post.txt", post)});
    const auto run = [this](const std::vector<std::string>& arguments, const std::string& input) {
        std::istringstream in(input);
        std::ostringstream out, err;
        const int status =
            cli::RunCli(arguments, storage::WorkingFolders::Only(folder.Path()), in, out, err);
        EXPECT_EQ(status, 0) << err.str();
        return out.str();
    };
    // The same post read as UTF-8 from standard input and as the program's format from a file must
    // give the same reply.
    EXPECT_EQ(run(fromInput, utf8), run(fromFile, ""));

    // A four-byte sequence cut off after two bytes at the end of input is reported at the offset
    // where it starts, which is the length of the valid text.
    const std::string cutShort = utf8 + "\xF0\x9F";
    std::istringstream in(cutShort);
    std::ostringstream out, err;
    EXPECT_EQ(cli::RunCli(fromInput, storage::WorkingFolders::Only(folder.Path()), in, out, err),
              2);
    EXPECT_EQ(err.str(), "kolkomet-cli: standard input: invalid UTF-8 at byte " +
                             std::to_string(utf8.size()) + "\n");
}

// Several replies on one engine, as several presses of F9: the random state runs on.
TEST_F(CliToolTest, SeveralRepliesInOneRun)
{
    // One fixed seed, so a run of one reply and a run of three start from the same random state.
    const std::vector<std::string> job{"--text",      File("a.txt", u"Раз. Два. Три."),
                                       "--arguments", File("b.txt", u"А. Б. В. Г."),
                                       "--seed",      "5"};
    const auto reply = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments = job;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Cli(arguments);
    };
    const CliRun one = reply({});
    const CliRun three = reply({"--count", "3"});
    ASSERT_EQ(three.status, 0);
    // The three-reply output must begin with the single reply followed by a separator line "--".
    ASSERT_EQ(three.out.rfind(one.out + "--\n", 0), 0u) << "the first reply is the one of a run";
    std::vector<std::string> replies;
    std::size_t from = 0;
    // Each reply is cut at a "\n--\n" and keeps its own final LF (at + 1 - from); the next reply
    // starts after the four separator characters, and the last runs to the end.
    for (std::size_t at = three.out.find("\n--\n"); at != std::string::npos;
         at = three.out.find("\n--\n", from)) {
        replies.push_back(three.out.substr(from, at + 1 - from));
        from = at + 4;
    }
    replies.push_back(three.out.substr(from));
    ASSERT_EQ(replies.size(), 3u);
    // The second reply differs from the first because the random state runs on between replies
    // instead of starting again.
    EXPECT_NE(replies[1], replies[0]);

    // With -z each reply ends with a NUL in place of its final LF, and no separator line is
    // written.
    const CliRun nulls = reply({"--count", "3", "-z"});
    std::string expected;
    for (const std::string& text : replies) {
        expected += text.substr(0, text.size() - 1) + '\0';
    }
    EXPECT_EQ(nulls.out, expected);

    const CliRun toFile = reply({"--count=2", "--output", folder / "two.txt"});
    EXPECT_EQ(toFile.status, 0);
    // Two replies into a file: a "--" line between them and no line break after the last, with
    // every LF written as CR LF.
    const std::string lf = replies[0] + "--\n" + replies[1].substr(0, replies[1].size() - 1);
    EXPECT_EQ(engine::ToUtf8(storage::ReadTextFile(folder / "two.txt")),
              ReplaceAllBytes(lf, "\n", "\r\n"));
}

TEST_F(CliToolTest, TheSameSeedGivesTheSameReply)
{
    // The largest seed the tool accepts, 4294967295, with the example texts and working folder.
    std::vector<std::string> arguments{"--text",   KOLKOMET_EXAMPLES "/Text.txt",
                                       "--folder", KOLKOMET_EXAMPLES,
                                       "--seed",   "4294967295"};
    const CliRun first = Cli(arguments);
    EXPECT_EQ(first.status, 0);
    EXPECT_NE(first.out.find("[quote=Вася]"), std::string::npos);
    // A second run with the same arguments must give the same reply.
    EXPECT_EQ(Cli(arguments).out, first.out);
}

// Runs a shell command line; gives its exit status and standard output.
CliRun Shell(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return {-1, "", "popen failed"};
    }
    std::string out;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    // A child killed by a signal gives status -1, which no expected status matches.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, ""};
}

// The real binary, started through the shell, writes UTF-8 to standard output, as RunCli does into
// a string stream.
TEST_F(CliToolTest, TheProgramWritesUtf8ToStandardOutput)
{
    const std::string command =
        std::string(KOLKOMET_CLI) + " --seed 1 --answer-all --brief-quotes" +
        " --brief-answers --no-highlight --text '" + File("a.txt", u"А. Б.") + "' --arguments '" +
        File("b.txt", u"Ну-ну.") + "'";
    const CliRun run = Shell(command);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "А.\n\nНу-ну.\n\nБ.\n\nНу-ну.\n");
}

// Pipes, devices and the shell's own streams, on the real binary.
TEST_F(CliToolTest, StreamsAreReadAndWrittenAsTheShellSetThemUp)
{
    const std::string tool = std::string(KOLKOMET_CLI) +
                             " --seed 1 --answer-all --brief-quotes --brief-answers" +
                             " --no-highlight --arguments '" + File("b.txt", u"Ну-ну.") + "'";
    const std::string post = File("a.txt", u"А.");
    // The expected bytes of a reply written in the program's format, taken from a file written the
    // same way.
    const std::string reply = ReadBytes(File("reply.txt", u"А.\r\n\r\nНу-ну."));
    const std::string fullOutput =
        "kolkomet-cli: Cannot write to standard output: No space left on device\n";
    const struct
    {
        const char* name;
        std::string command;
        int status;
        std::string out;
    } cases[] = {
        {"the post from a pipe", "cat '" + post + "' | " + tool + " --text /dev/stdin", 0,
         "А.\n\nНу-ну.\n"},
        {"the reply into a pipe", tool + " --text '" + post + "' --output /dev/stdout | cat", 0,
         reply},
        {"the reply to standard output as a file", tool + " --text '" + post + "' --output -", 0,
         reply},
        {"an endless device", tool + " --text /dev/zero 2>&1", 2,
         "kolkomet-cli: Cannot open file \"/dev/zero\". File too large\n"},
        {"the help into a full device", tool + " --help 2>&1 >/dev/full", 2, fullOutput},
        {"the version into a full device", tool + " --version 2>&1 >/dev/full", 2, fullOutput},
        {"the reply into a full device", tool + " --text '" + post + "' 2>&1 >/dev/full", 2,
         fullOutput},
        {"the reply file a full device", tool + " --text '" + post + "' --output /dev/full 2>&1", 2,
         "kolkomet-cli: Cannot write file \"/dev/full\": No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Shell(c.command);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
    }

    // Standard output is known by what it is, however the path is spelt: the file behind
    // >> log gets the reply added, not replaced.
    fs::create_symlink("/dev/stdout", folder / "out-link");
    // The last spelling is the log itself, the file standard output is opened on with >>; writing
    // through that descriptor keeps "before|", where replacing the file would lose it.
    const std::string log = folder / "log.txt";
    for (const std::string& spelling :
         {std::string("/dev/stdout"), std::string("//dev/stdout"), std::string("/dev/./stdout"),
          std::string("/proc/self/fd/../fd/1"), std::string("/proc/$$/fd/1"), folder / "out-link",
          log}) {
        SCOPED_TRACE(spelling);
        // Each spelling starts from the same log content, so each one is checked for appending on
        // its own.
        WriteBytes(log, "before|");
        // exec: the tool has the shell's process number, as /proc/$$ needs.
        EXPECT_EQ(Shell("exec " + tool + " --text '" + post + "' --output \"" + spelling +
                        "\" >> '" + log + "'")
                      .status,
                  0);
        EXPECT_EQ(ReadBytes(log), "before|" + reply);
    }
    // The link to /dev/stdout must still be a link: it was written through, not replaced by a
    // file.
    EXPECT_TRUE(fs::is_symlink(folder / "out-link"));
}

// A hundred thousand replies into a file go there as they come: the tool's memory stays that
// of one reply.
TEST_F(CliToolTest, ManyRepliesToAFileAreWrittenAsTheyCome)
{
    // Enough replies that a tool holding them all would stand out; fewer under the sanitizer,
    // which measures no memory and runs several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr std::size_t Replies = 10000;
#else
    // Replies the tool writes in one run with --count.
    constexpr std::size_t Replies = 100000;
#endif
    const std::string reply = folder / "replies.txt";
    const std::string count = std::to_string(Replies);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The tool is run directly, with no shell, so wait4 reports the tool's own memory; 127 means
    // it could not be started.
    if (child == 0) {
        ::execl(KOLKOMET_CLI, KOLKOMET_CLI, "--seed", "5", "--folder", KOLKOMET_EXAMPLES, "--count",
                count.c_str(), "--output", reply.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // Linux gives ru_maxrss in KiB, the unit the limit below is written in.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Each reply must average more than 300 bytes, so the file is many times the memory limit.
    EXPECT_GT(fs::file_size(reply), Replies * 300);
#if !defined(__SANITIZE_ADDRESS__) &&                                                              \
    !defined(__SANITIZE_THREAD__) // the sanitizer's own shadow memory and quarantine would count
    // A peak under 32 MiB, far below the size of the file written.
    EXPECT_LT(usage.ru_maxrss, 32 << 10) << "peak KiB";
#endif
    const engine::Text text = storage::ReadTextFile(reply);
    std::size_t separators = 0;
    // The search goes on one unit after each separator, so every CR LF "--" CR LF is counted once.
    for (std::size_t at = text.find(u"\r\n--\r\n"); at != engine::Text::npos;
         at = text.find(u"\r\n--\r\n", at + 1)) {
        ++separators;
    }
    // One separator between each pair of replies, so Replies - 1 in all.
    EXPECT_EQ(separators, Replies - 1);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

// Runs the tool with --seed 5 and arguments under an address-space limit of bytes, its standard
// error into log and its standard input from input when that is given; gives its wait status,
// and the most memory it held, in KiB, into peak when that is given.
int RunToolWithin(rlim_t bytes, const std::string& log, const std::vector<std::string>& arguments,
                  const std::string& input = {}, long* peak = nullptr)
{
    // The argument words are built before fork and not changed after, so the pointers taken into
    // them stay valid through execv.
    std::vector<std::string> words = {KOLKOMET_CLI, "--seed", "5"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Standard error goes into the log, truncated on each run, so the log holds only this
        // run's messages.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        if (!input.empty()) {
            ::dup2(::open(input.c_str(), O_RDONLY), 0);
        }
        // The limit is set after the descriptors are opened and just before execv, so it holds for
        // the new program from its loader on.
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &limit);
        ::execv(KOLKOMET_CLI, argv.data());
        ::_exit(126);
    }
    int status = -1;
    rusage usage{};
    // -1 where fork failed or the wait did not return this child.
    if (child <= 0 || ::wait4(child, &status, 0, &usage) != child) {
        return -1;
    }
    if (peak) {
        *peak = usage.ru_maxrss;
    }
    return status;
}

} // namespace
#endif

// A post too big for the memory the tool may have, to read or to answer, ends with a message
// and status 2, and the file the reply was to go to keeps what it held.
TEST_F(CliToolTest, WithoutEnoughMemoryTheToolSaysSoAndTheOutputStaysAsItWas)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than any limit would leave";
#else
    File("Arguments.txt", u"Ну-ну.");
    engine::Text block;
    // "Пост номер раз. " is 16 units, so a block is 16 × 32768 = 524288 units.
    for (int i = 0; i < 1 << 15; ++i) {
        block += u"Пост номер раз. ";
    }
    engine::Text post;
    post.reserve(block.size() * 64);
    for (int i = 0; i < 64; ++i) {
        post += block;
    }
    // 64 blocks are 33554432 units, 64 MiB in the program's two-byte format.
    File("Text.txt", post); // 64 MB
    const std::string reply = File("reply.txt", u"старый ответ");
    const std::string log = folder / "err.txt";
    // At 40 MB the post cannot be read; at 160 MB it can be read but not answered, so both ends of
    // the work are checked.
    for (const rlim_t megabytes :
         {rlim_t{40}, rlim_t{160}}) { // too little to read it, to answer it
        const int status = RunToolWithin(
            megabytes << 20, log, {"--answer-all", "--folder", folder.Path(), "--output", reply});
        ASSERT_TRUE(WIFEXITED(status)) << megabytes << " MB: signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 2) << megabytes << " MB";
        // Both limits must give exactly the out-of-memory message and status 2, with the reply
        // file still holding its old text.
        EXPECT_EQ(ReadBytes(log), cli::OutOfMemoryMessage) << megabytes << " MB";
        EXPECT_EQ(storage::ReadTextFile(reply), u"старый ответ") << megabytes << " MB";
    }
#endif
}

// A post that fits in the memory the tool may have is answered: the address space the tool
// takes stays within twice the memory it uses, even where the reply is many times the post.
TEST_F(CliToolTest, APostThatFitsIsAnsweredWithinTwiceTheMemoryItUses)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than any limit would leave";
#else
    // Short sentences and long arguments: a reply far bigger than the post.
    engine::Text arguments;
    // Twenty long arguments, each with its own letter from "а" on, so each answer is far longer
    // than a sentence of the post.
    for (char16_t i = 0; i < 20; ++i) {
        arguments += u"Это довод номер " + engine::Text(1, static_cast<char16_t>(u'а' + i)) +
                     u", и он длиннее всякого предложения поста, на которое отвечает.\r\n";
    }
    File("Arguments.txt", arguments);
    File("Additions.txt", u"Вот так.\r\nИ всё тут.");
    engine::Text post;
    post.reserve(3 << 20);
    // 3 << 20 units of "Да. " make a 6 MiB file in the program's format.
    while (post.size() < (3 << 20)) {
        post += u"Да. ";
    }
    File("Text.txt", post); // 6 MB
    // The same post as UTF-8, for the row that reads it from standard input.
    WriteBytes(folder / "post-utf8.txt", engine::ToUtf8(post));
    const std::string reply = folder / "reply.txt";
    const std::string log = folder / "err.txt";
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
    } cases[] = {
        {"the usual reply", {"--folder", folder.Path(), "--output", reply}, ""},
        {"the post on standard input",
         {"--folder", folder.Path(), "--text", "-", "--output", reply},
         folder / "post-utf8.txt"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A first run with no limit measures the peak memory and gives the reply to compare with.
        long peak = 0;
        ASSERT_EQ(RunToolWithin(RLIM_INFINITY, log, row.arguments, row.input, &peak), 0)
            << ReadBytes(log);
        const std::string unlimited = ReadBytes(reply);
        ::unlink(reply.c_str());
        // ru_maxrss is in KiB, so twice the peak shifted by 10 is the limit in bytes.
        const auto limit = static_cast<rlim_t>(2 * peak) << 10;
        EXPECT_EQ(RunToolWithin(limit, log, row.arguments, row.input), 0)
            << "within " << (limit >> 20) << " MB: " << ReadBytes(log);
        // Under the limit the reply must be the same bytes as without one.
        EXPECT_EQ(ReadBytes(reply), unlimited);
    }
#endif
}

// However little memory the tool may have, it ends with its message and status 2, or works;
// only the loader, before the tool begins, may refuse it with one of its own.
TEST_F(CliToolTest, WithLittleMemoryFromTheStartTheToolNeverAborts)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than any limit would leave";
#else
    File("Arguments.txt", u"Ну-ну.");
    File("Text.txt", u"Пост. Ещё пост.");
    const std::string reply = File("reply.txt", u"старый ответ");
    const std::string log = folder / "err.txt";
    bool worked = false;
    // Limits rise 16 KiB at a time from 1 MiB to 16 MiB, stopping at the first run that works.
    for (rlim_t kilobytes = 1024; kilobytes <= 16384 && !worked; kilobytes += 16) {
        const int status =
            RunToolWithin(kilobytes << 10, log, {"--folder", folder.Path(), "--output", reply});
        const std::string err = ReadBytes(log);
        // A death by a signal fails the test at once, at any limit.
        ASSERT_TRUE(WIFEXITED(status))
            << kilobytes << " KB: signal " << WTERMSIG(status) << ", " << err;
        worked = WEXITSTATUS(status) == 0;
        // Status 127 without the tool's prefix is taken as the loader's refusal and skipped.
        if (WEXITSTATUS(status) == 127 && !err.starts_with("kolkomet-cli: ")) {
            continue; // the loader's own status
        }
        // Any other failure must be status 2 with the out-of-memory message, and the reply file
        // must be left as it was.
        if (!worked) {
            ASSERT_EQ(WEXITSTATUS(status), 2) << kilobytes << " KB: " << err;
            ASSERT_EQ(err, "kolkomet-cli: Out of memory: these texts need more than this process "
                           "may have\n")
                << kilobytes << " KB";
            ASSERT_EQ(storage::ReadTextFile(reply), u"старый ответ") << kilobytes << " KB";
        }
    }
    EXPECT_TRUE(worked);
#endif
}

// Text.txt is a FIFO that no process writes to; the run must return, taking it as no text to
// critique, with status 1.
TEST_F(CliToolTest, AWorkingFileThatIsAPipeIsNotWaitedFor)
{
    File("Arguments.txt", u"Ну-ну.");
    const std::string fifo = folder / "Text.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const CliRun run = Cli({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kolkomet-cli: Нет текста для критики\n");
}

// The tool lists the folder it writes its reply into, and each folder of saved copies, at
// most once a run: a preloaded library writes down every folder it lists.
TEST_F(CliToolTest, EachFolderIsListedAtMostOnceARun)
{
    File("Text.txt", u"Раз. Два. Три.");
    File("Arguments.txt", u"Ну-ну.");
    const std::string data = folder / "data/";
    const std::string runtime = folder / "run/";
    const std::string copies = data + "kolkomet/saves-in-progress";
    const std::string runtimeCopies = runtime + "kolkomet/saves-in-progress";
    // A folder of saved copies under both the data and the runtime folders, so both are there to
    // be looked in at the start.
    for (const std::string& made : {copies, runtimeCopies}) {
        fs::create_directories(made);
    }
    for (const std::string& made :
         {data, runtime, data + "kolkomet", runtime + "kolkomet", copies, runtimeCopies}) {
        ::chmod(made.c_str(), 0700);
    }
    const std::string out = folder / "out";
    fs::create_directories(out);
    const std::string trace = folder / "trace.txt";
    // A file with a second name is written in place, through the saved copies.
    storage::WriteTextFile(out + "/linked.txt", u"старый ответ");
    ASSERT_EQ(::link((out + "/linked.txt").c_str(), (out + "/other-name.txt").c_str()), 0);
    // "a file that is there" uses the same name as the first row, which the first row has made.
    const struct
    {
        const char* name;
        std::string arguments;
    } cases[] = {
        {"a new file", "--output '" + out + "/new.txt'"},
        {"a file that is there", "--output '" + out + "/new.txt'"},
        {"three replies to a file", "--count 3 --output '" + out + "/three.txt'"},
        {"standard output", "--output - > /dev/null"},
        {"a file with two names", "--output '" + out + "/linked.txt'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(trace.c_str());
        // The preloaded library writes each folder the tool lists into trace; the data and runtime
        // folders point into the test folder.
        const CliRun run =
            Shell("XDG_DATA_HOME='" + data + "' XDG_RUNTIME_DIR='" + runtime +
                  "' ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" + KOLKOMET_LISTING_TRACE +
                  "' KOLKOMET_LISTING_TRACE='" + trace + "' " + KOLKOMET_CLI +
                  " --seed 1 --folder '" + folder.Path() + "' " + c.arguments);
        ASSERT_EQ(run.status, 0);
        std::map<std::string, int> listings;
        std::istringstream lines(ReadBytes(trace));
        for (std::string line; std::getline(lines, line);) {
            // Trailing slashes are stripped, keeping a lone "/", so "x/" and "x" count as one
            // folder.
            while (line.size() > 1 && line.back() == '/') {
                line.pop_back();
            }
            ++listings[line];
        }
        // Each folder of saved copies is listed exactly once a run, whatever the output.
        EXPECT_EQ(listings[copies], 1) << "the saved copies are looked for at the start";
        EXPECT_EQ(listings[runtimeCopies], 1);
        EXPECT_LE(listings[out], 1);
        // The test folder's path without its last character, to match trace lines whose trailing
        // slashes were stripped.
        EXPECT_LE(listings[folder.Path().substr(0, folder.Path().size() - 1)], 1);
    }
}
