#include "TempFolder.h"
#include "storage/TextFile.h"
#include "storage/WorkingFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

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
