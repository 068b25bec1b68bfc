#include "TempFolder.h"
#include "cli/CliTool.h"
#include "storage/TextFile.h"
#include "storage/WorkingFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

struct CliRun
{
    int status;
    std::string out;
    std::string err;
};

class CliToolTest : public ::testing::Test
{
protected:
    TempFolder folder;

    CliRun Cli(std::vector<std::string> arguments)
    {
        std::ostringstream out, err;
        const int status = cli::RunCli(arguments, folder.Path(), out, err);
        return {status, out.str(), err.str()};
    }

    std::string File(const std::string& name, const engine::Text& text)
    {
        storage::WriteTextFile(folder / name, text);
        return folder / name;
    }
};

} // namespace

TEST_F(CliToolTest, BriefReplyToTwoSentences)
{
    const CliRun run =
        Cli({"--seed", "1", "--answer-all", "--brief-quotes", "--brief-answers", "--no-highlight",
             "--text", File("a.txt", u"А. Б."), "--arguments", File("b.txt", u"Ну-ну.")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "А.\n\nНу-ну.\n\nБ.\n\nНу-ну.\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(CliToolTest, WorkingFilesGiveTheTextsAndTheName)
{
    const storage::WorkingSet set{u"Раз.", u"Слышь, ****, иди.", u"", u"старый ответ", u"Вася"};
    storage::SaveWorkingFiles(folder.Path(), set);
    EXPECT_EQ(Cli({"--answer-all"}).out, "[quote=Вася]Раз.[/quote]\n\nСлышь, Вася, иди.\n");
    EXPECT_EQ(Cli({"--answer-all", "--name", "Петя", "--mask", "Слышь"}).out,
              "[quote=Петя]Раз.[/quote]\n\nПетя, ****, иди.\n");
    EXPECT_EQ(storage::LoadWorkingFiles(folder.Path()), set)
        << "the working files are never written";
}

TEST_F(CliToolTest, OutputFileIsInTheProgramsFormat)
{
    storage::SaveWorkingFiles(folder.Path(), {u"Раз.", u"Ну-ну.", u"", u"", u""});
    const CliRun run = Cli({"--answer-all", "--no-highlight", "--output", folder / "reply.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(storage::ReadTextFile(folder / "reply.txt"), u"Раз.\r\n\r\nНу-ну.");
}

TEST_F(CliToolTest, EngineMessagesExitWithOne)
{
    const CliRun noCritique = Cli({"--text", File("a.txt", u" \r\n ")});
    EXPECT_EQ(noCritique.status, 1);
    EXPECT_EQ(noCritique.err, "Нет текста для критики\n");
    EXPECT_EQ(noCritique.out, "");

    const CliRun noArguments = Cli({"--text", File("a.txt", u"Раз."), "--answer-all"});
    EXPECT_EQ(noArguments.status, 1);
    EXPECT_EQ(noArguments.err, "Не загружены хамские аргументы!\n");
}

TEST_F(CliToolTest, ErrorsExitWithTwo)
{
    File("a.txt", u"Раз.");
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {"arguments without a sentence",
         {"--text", folder / "a.txt", "--arguments", File("b.txt", u"..."), "--answer-all"},
         "List index out of bounds (0)\n"},
        {"missing text file",
         {"--text", folder / "none.txt"},
         "Cannot open file \"" + folder / "none.txt" + "\". No such file or directory\n"},
        {"unwritable output",
         {"--text", folder / "a.txt", "--arguments", folder / "a.txt", "--answer-all", "--output",
          folder.Path()},
         "Cannot create file \"" + folder.Path() + "\". Is a directory\n"},
        {"unknown option", {"--loud"}, "Unknown option \"--loud\"\nTry 'kolkomet-cli --help'.\n"},
        {"seed too large",
         {"--seed", "4294967296"},
         "Invalid --seed value \"4294967296\": expected 0 to 4294967295\nTry 'kolkomet-cli "
         "--help'.\n"},
        {"negative seed",
         {"--seed=-1"},
         "Invalid --seed value \"-1\": expected 0 to 4294967295\nTry 'kolkomet-cli --help'.\n"},
        {"missing value", {"--name"}, "Option --name needs a value\nTry 'kolkomet-cli --help'.\n"},
        {"value for a flag",
         {"--answer-all=yes"},
         "Option --answer-all takes no value\nTry 'kolkomet-cli --help'.\n"},
        {"invalid UTF-8",
         {"--name", "\xD0\x92\xD0"},
         "Invalid UTF-8 in the value of --name\nTry 'kolkomet-cli --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Cli(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CliToolTest, HelpShowsTheUsage)
{
    const CliRun run = Cli({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: kolkomet-cli [--folder DIR]", 0), 0u);
}

TEST_F(CliToolTest, TheSameSeedGivesTheSameReply)
{
    std::vector<std::string> arguments{"--text",   KOLKOMET_EXAMPLES "/Text.txt",
                                       "--folder", KOLKOMET_EXAMPLES,
                                       "--seed",   "4294967295"};
    const CliRun first = Cli(arguments);
    EXPECT_EQ(first.status, 0);
    EXPECT_NE(first.out.find("[quote=Вася]"), std::string::npos);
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
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, ""};
}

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
    const std::string reply = ReadBytes(File("reply.txt", u"А.\r\n\r\nНу-ну."));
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
         "Cannot open file \"/dev/zero\". File too large\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Shell(c.command);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
    }

    const std::string log = folder / "log.txt";
    WriteBytes(log, "before|");
    EXPECT_EQ(Shell(tool + " --text '" + post + "' --output /dev/stdout >> '" + log + "'").status,
              0);
    EXPECT_EQ(ReadBytes(log), "before|" + reply);
}

TEST_F(CliToolTest, AWorkingFileThatIsAPipeIsNotWaitedFor)
{
    File("Arguments.txt", u"Ну-ну.");
    const std::string fifo = folder / "Text.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const CliRun run = Cli({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Нет текста для критики\n");
}
