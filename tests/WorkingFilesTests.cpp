#include "TempFolder.h"
#include "storage/TextFile.h"
#include "storage/WorkingFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace storage;
namespace fs = std::filesystem;

TEST(WorkingFiles, FirstRunInAnEmptyFolder)
{
    TempFolder folder;
    const WorkingSet set = LoadWorkingFiles(folder.Path());
    EXPECT_EQ(set, WorkingSet{});
    SaveWorkingFiles(folder.Path(), set);
    EXPECT_EQ(ListFolder(folder.Path()),
              "Additions.txt Arguments.txt HisName.txt Result.txt Text.txt");
    EXPECT_EQ(ReadBytes(folder / "HisName.txt"), "\xFF\xFE");
    EXPECT_EQ(ReadBytes(folder / "Text.txt"), "\xFF\xFE");
}

TEST(WorkingFiles, SavedSetComesBack)
{
    TempFolder folder;
    const WorkingSet set{u"Пост\r\nоппонента \U0001F600", u"Раз.\r\nДва.", u"Ха.",
                         u"[quote]Пост[/quote]", u"Вася"};
    SaveWorkingFiles(folder.Path(), set);
    EXPECT_EQ(ReadTextFile(folder / "HisName.txt"), u"Вася\r\n");
    EXPECT_EQ(ReadTextFile(folder / "Arguments.txt"), u"Раз.\r\nДва.") << "no final break added";
    EXPECT_EQ(LoadWorkingFiles(folder.Path()), set);
}

TEST(WorkingFiles, EditorTextsGetCrLfAndTheNameIsTrimmed)
{
    TempFolder folder;
    WriteTextFile(folder / "Text.txt", u"одна\nдругая\rтретья");
    WriteTextFile(folder / "HisName.txt", u"  Вася  \r\n");
    WorkingSet set = LoadWorkingFiles(folder.Path());
    EXPECT_EQ(set.critique, u"одна\r\nдругая\r\nтретья");
    EXPECT_EQ(set.opponentName, u"Вася");

    WriteTextFile(folder / "HisName.txt", u" Вася\nПетя \n\n");
    EXPECT_EQ(LoadWorkingFiles(folder.Path()).opponentName, u"Вася\r\nПетя");

    set.opponentName = u"  \t ";
    SaveWorkingFiles(folder.Path(), set);
    EXPECT_EQ(ReadBytes(folder / "HisName.txt"), "\xFF\xFE");
}

TEST(WorkingFiles, OneBadFileDoesNotStopTheOthers)
{
    TempFolder folder;
    const WorkingSet set{u"текст", u"аргументы", u"добавления", u"результат", u"Вася"};
    SaveWorkingFiles(folder.Path(), set);
    fs::remove(folder / "Text.txt");
    fs::create_directory(folder / "Text.txt");
    fs::remove(folder / "Result.txt");
    fs::create_directory(folder / "Result.txt");

    WorkingSet loaded = LoadWorkingFiles(folder.Path());
    EXPECT_EQ(loaded.critique, u"");
    EXPECT_EQ(loaded.result, u"");
    EXPECT_EQ(loaded.arguments, u"аргументы");
    EXPECT_EQ(loaded.opponentName, u"Вася");

    loaded.arguments = u"новые";
    loaded.opponentName = u"Петя";
    EXPECT_NO_THROW(SaveWorkingFiles(folder.Path(), loaded));
    EXPECT_TRUE(fs::is_directory(folder / "Result.txt"));
    EXPECT_EQ(ReadTextFile(folder / "Arguments.txt"), u"новые");
    EXPECT_EQ(ReadTextFile(folder / "HisName.txt"), u"Петя\r\n");
}

TEST(WorkingFiles, FolderWithoutTrailingSeparator)
{
    TempFolder folder;
    std::string path = folder.Path();
    path.pop_back();
    SaveWorkingFiles(path, WorkingSet{u"a", u"", u"", u"", u""});
    EXPECT_EQ(LoadWorkingFiles(path).critique, u"a");
}

TEST(WorkingFiles, ProgramFolderIsTheTestsOwn)
{
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::exists(folder + "storage_tests"));
}

// A working file that exists but cannot be read keeps its content at exit unless the user
// gave its editor a text; one that is not a regular file is never opened, so never waited for.
TEST(WorkingFiles, AFileThatCouldNotBeReadIsLeftAsItWas)
{
    TempFolder folder;
    SaveWorkingFiles(folder.Path(), WorkingSet{u"текст", u"аргументы", u"", u"", u"Вася"});
    const std::string fifo = folder / "Additions.txt";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteBytes(folder / "Result.txt", "");
    ASSERT_EQ(::truncate((folder / "Result.txt").c_str(), static_cast<off_t>(MaxTextFileBytes + 2)),
              0);
    fs::create_symlink("/dev/zero", folder / "Text.txt.zero");
    fs::remove(folder / "Text.txt");
    fs::rename(folder / "Text.txt.zero", folder / "Text.txt");
    const bool asUser = ::geteuid() != 0;
    if (asUser) {
        ::chmod((folder / "Arguments.txt").c_str(), 0200);
    }

    WorkingSet loaded = LoadWorkingFiles(folder.Path());
    EXPECT_EQ(loaded.critique, u"");
    EXPECT_EQ(loaded.additions, u"");
    EXPECT_EQ(loaded.result, u"");
    EXPECT_EQ(loaded.opponentName, u"Вася");
    const unsigned expected =
        CritiqueFile | AdditionsFile | ResultFile | (asUser ? ArgumentsFile : 0u);
    EXPECT_EQ(loaded.unreadable, expected);

    loaded.result = u"новый результат"; // the user typed into this one
    const SaveReport report = SaveWorkingFiles(folder.Path(), loaded);
    EXPECT_EQ(report.written, ResultFile | NameFile | (asUser ? 0u : ArgumentsFile));
    EXPECT_TRUE(report.errors.empty());
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(folder / "Text.txt"));
    EXPECT_EQ(ReadTextFile(folder / "Result.txt"), u"новый результат");
    if (asUser) {
        ::chmod((folder / "Arguments.txt").c_str(), 0600);
        EXPECT_EQ(ReadTextFile(folder / "Arguments.txt"), u"аргументы");
    }

    // Text in the editor of a pipe is not written into it: a pipe is not a working file.
    loaded.additions = u"в трубу";
    const SaveReport intoPipe = SaveWorkingFiles(folder.Path(), loaded, AdditionsFile);
    EXPECT_EQ(intoPipe.written, 0u);
    EXPECT_EQ(intoPipe.errors,
              std::vector<std::string>{"Cannot create file \"" + fifo + "\". Not a regular file"});
}

TEST(WorkingFiles, OnlyTheFilesAskedForAreRead)
{
    TempFolder folder;
    SaveWorkingFiles(folder.Path(), WorkingSet{u"текст", u"аргументы", u"", u"", u"Вася"});
    fs::remove(folder / "Result.txt");
    fs::create_directory(folder / "Result.txt");
    const WorkingSet set = LoadWorkingFiles(folder.Path(), ArgumentsFile | NameFile);
    EXPECT_EQ(set, (WorkingSet{u"", u"аргументы", u"", u"", u"Вася"}));
}
