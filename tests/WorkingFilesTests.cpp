// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "TempFolder.h"
#include "storage/KeptTexts.h"
#include "storage/SavePlan.h"
#include "storage/TextFile.h"
#include "storage/UserFolders.h"
#include "storage/WorkingFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>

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

// A file read whole in a form a save would not write is marked, and stays so while its bytes
// are those that were read; a save of its text writes the program's form.
TEST(WorkingFiles, AFileInAnotherFormIsKnownUntilItsBytesChange)
{
    const struct
    {
        const char* row;
        const char* name;
        std::string bytes;
        bool otherForm;
    } rows[] = {
        {"the program's own form", "Text.txt", std::string("\xFF\xFE\x41\x00\x0D\x00\x0A\x00", 8),
         false},
        {"without FF FE", "Text.txt", std::string("\x41\x00", 2), true},
        {"an empty file", "Text.txt", "", true},
        {"a lone LF", "Result.txt", std::string("\xFF\xFE\x41\x00\x0A\x00", 6), true},
        {"a last odd byte", "Text.txt", std::string("\xFF\xFE\x41\x00\x42", 5), false},
        {"more after a U+0000", "Text.txt", std::string("\xFF\xFE\x41\x00\x00\x00\x42\x00", 8),
         false},
        {"an untrimmed name", "HisName.txt", std::string("\xFF\xFE\x20\x00\x41\x00", 6), true},
        {"a trimmed name without its CR LF", "HisName.txt", std::string("\xFF\xFE\x41\x00", 4),
         true},
        {"a name as a save writes it", "HisName.txt",
         std::string("\xFF\xFE\x41\x00\x0D\x00\x0A\x00", 8), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        TempFolder folder;
        WriteBytes(folder / row.name, row.bytes);
        WorkingSet set = LoadWorkingFiles(folder.Path());
        const WorkingFileSet files = set.otherForms.files;
        EXPECT_EQ(!files.Empty(), row.otherForm);
        EXPECT_EQ(StillInOtherForm(folder.Path(), set.otherForms), files);
        WriteBytes(folder / row.name, row.bytes + std::string("\x41\x00", 2));
        EXPECT_EQ(StillInOtherForm(folder.Path(), set.otherForms), WorkingFileSet());
        WriteBytes(folder / row.name, row.bytes);
        EXPECT_EQ(StillInOtherForm(folder.Path(), set.otherForms), files);
        if (files) {
            SaveWorkingFiles(folder.Path(), set, files);
            EXPECT_EQ(LoadWorkingFiles(folder.Path()).otherForms, OtherForms{});
        }
    }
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
    const WorkingFileSet expected =
        WorkingFile::Critique | WorkingFile::Additions | WorkingFile::Result |
        (asUser ? WorkingFileSet(WorkingFile::Arguments) : WorkingFileSet());
    EXPECT_EQ(loaded.unreadable, expected);

    loaded.result = u"новый результат"; // the user typed into this one
    const SaveReport report = SaveWorkingFiles(folder.Path(), loaded);
    EXPECT_EQ(report.written,
              WorkingFile::Result | WorkingFile::Name |
                  (asUser ? WorkingFileSet() : WorkingFileSet(WorkingFile::Arguments)));
    EXPECT_TRUE(report.failures.empty());
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(folder / "Text.txt"));
    EXPECT_EQ(ReadTextFile(folder / "Result.txt"), u"новый результат");
    if (asUser) {
        ::chmod((folder / "Arguments.txt").c_str(), 0600);
        EXPECT_EQ(ReadTextFile(folder / "Arguments.txt"), u"аргументы");
    }

    // Text in the editor of a pipe is not written into it: a pipe is not a working file.
    loaded.additions = u"в трубу";
    const SaveReport intoPipe = SaveWorkingFiles(folder.Path(), loaded, WorkingFile::Additions);
    EXPECT_EQ(intoPipe.written, WorkingFileSet());
    EXPECT_EQ(intoPipe.failures,
              (std::vector<SaveFailure>{{WorkingFile::Additions, fifo, "Not a regular file"}}));
}

TEST(WorkingFiles, OnlyTheFilesAskedForAreRead)
{
    TempFolder folder;
    SaveWorkingFiles(folder.Path(), WorkingSet{u"текст", u"аргументы", u"", u"", u"Вася"});
    fs::remove(folder / "Result.txt");
    fs::create_directory(folder / "Result.txt");
    const WorkingSet set =
        LoadWorkingFiles(folder.Path(), WorkingFile::Arguments | WorkingFile::Name);
    EXPECT_EQ(set, (WorkingSet{u"", u"аргументы", u"", u"", u"Вася"}));
}

// Run from a folder of its own the texts stay beside the program; installed, or where that
// folder may not be written, they go to the user's data folder, read at first from the
// program's folder.
TEST(WorkingFiles, AnInstalledCopyKeepsTheTextsInTheUsersDataFolder)
{
    TempFolder root;
    fs::create_directories(root / "own");
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/share/applications");
    WriteBytes(root / "usr/share/applications/kolkomet.desktop", "");
    fs::create_directories(root / "opt/bin");
    const std::string data = root / "data/";
    const std::string home = root / "home/";
    const struct
    {
        const char* name;
        std::string program, installed, xdg;
        std::string save;
    } cases[] = {
        {"a folder of its own", root / "own/", "", data, root / "own/"},
        {"the prefix's bin folder", root / "usr/bin/", "", data, data + "kolkomet/"},
        {"the configured bin folder", root / "opt/bin/", root / "opt/bin", data,
         data + "kolkomet/"},
        {"no XDG_DATA_HOME", root / "usr/bin/", "", "", home + ".local/share/kolkomet/"},
        {"a relative XDG_DATA_HOME", root / "usr/bin/", "", "data",
         home + ".local/share/kolkomet/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkingFolders folders = FindWorkingFolders(c.program, c.installed, c.xdg, home);
        EXPECT_EQ(folders.save, c.save);
        EXPECT_EQ(folders.load, c.program);
        EXPECT_EQ(folders.perUser, c.save != c.program);
        EXPECT_EQ(folders.samples, folders.perUser ? c.program + "../share/kolkomet/" : "");
    }

    if (::geteuid() != 0) {
        ::chmod((root / "own").c_str(), 0555);
        EXPECT_EQ(FindWorkingFolders(root / "own/", "", data, home).save, data + "kolkomet/")
            << "a folder the user may not write";
        ::chmod((root / "own").c_str(), 0755);
    }

    WorkingFolders folders = FindWorkingFolders(root / "usr/bin/", "", data, home);
    ASSERT_TRUE(MakePrivateFolder(folders.save));
    struct stat info
    {};
    ASSERT_EQ(::stat((data + "kolkomet").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Yesterday's texts beside the program are read each until the data folder has its own, so a
// first save of one text does not hide the four others.
TEST(WorkingFiles, EachTextIsReadFromItsOldPlaceUntilItMoves)
{
    TempFolder root;
    const WorkingFolders folders{root / "data/", root.Path(), true, {}};
    const WorkingSet yesterday{u"пост", u"аргументы", u"добавления", u"ответ", u"Вася"};
    SaveWorkingFiles(root.Path(), yesterday);
    ASSERT_TRUE(MakePrivateFolder(folders.save));
    EXPECT_EQ(MissingWorkingFiles(folders.save), AllWorkingFiles);
    EXPECT_EQ(LoadWorkingFiles(folders), yesterday);

    WorkingSet today = yesterday;
    today.critique = u"новый пост";
    SaveWorkingFiles(folders.save, today, WorkingFile::Critique);
    EXPECT_EQ(MissingWorkingFiles(folders.save), AllWorkingFiles.Without(WorkingFile::Critique));
    EXPECT_EQ(LoadWorkingFiles(folders), today);
    EXPECT_EQ(LoadWorkingFiles(folders, WorkingFile::Arguments).arguments, u"аргументы");
}

// A new user starts with the installed samples; anyone who has a text already, in the data
// folder or beside the program, keeps what there is.
TEST(WorkingFiles, ANewUsersFirstStartGetsTheSampleTexts)
{
    const struct
    {
        const char* name;
        const char* existing; // a folder holding one text before the start, or none
        bool perUser;
        WorkingFileSet seeded;
    } cases[] = {
        {"a new user", nullptr, true, AllWorkingFiles.Without(WorkingFile::Result)},
        {"a text in the data folder", "data/", true, {}},
        {"a text beside the program", "bin/", true, {}},
        {"no samples shipped", nullptr, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        fs::create_directories(root / "bin");
        fs::create_directories(root / "share/kolkomet");
        const WorkingSet samples{u"пост", u"****, ну-ну.", u"Бугага.", u"", u"Вася"};
        SaveWorkingFiles(root / "share/kolkomet/", samples,
                         AllWorkingFiles.Without(WorkingFile::Result));
        if (c.existing) {
            fs::create_directories(root / c.existing);
            WriteTextFile(root / c.existing + "Additions.txt", u"своё");
        }
        const WorkingFolders folders{root / "data/", root / "bin/", true,
                                     c.perUser ? root / "share/kolkomet/" : ""};
        EXPECT_EQ(SeedSampleTexts(folders).copied, c.seeded);
        if (c.seeded) {
            EXPECT_EQ(LoadWorkingFiles(folders), samples);
            EXPECT_EQ(ListFolder(folders.save), "Additions.txt Arguments.txt HisName.txt Text.txt");
        } else if (c.existing) {
            EXPECT_EQ(LoadWorkingFiles(folders).additions, u"своё");
            EXPECT_EQ(LoadWorkingFiles(folders).arguments, u"");
        }
    }
}

// The samples are seeded all or none: a disk that fills up leaves none, and a later start
// seeds all; a seeding cut short while the samples move in is finished by the next start, one
// cut short while they are written starts over.
TEST(WorkingFiles, TheSamplesAreSeededAllOrNone)
{
    const WorkingSet samples{u"пост", u"****, ну-ну.", u"Бугага.", u"", u"Вася"};
    const WorkingFileSet shipped = AllWorkingFiles.Without(WorkingFile::Result);
    const struct
    {
        const char* name;
        bool fullDisk;
        const char* moving;  // samples still in the written folder, the rest moved in already
        const char* writing; // a sample in the folder being written
        WorkingFileSet seeded;
    } cases[] = {
        {"a full disk seeds none", true, nullptr, nullptr, {}},
        {"a move cut short is finished", false, "Text.txt HisName.txt", nullptr,
         WorkingFile::Critique | WorkingFile::Name},
        {"a writing cut short starts over", false, nullptr, "Text.txt", shipped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fullDisk && ::geteuid() != 0) {
            std::printf("%s: skipped, mounting a small disk needs root\n", c.name);
            continue;
        }
        TempFolder root;
        fs::create_directories(root / "bin");
        fs::create_directories(root / "share/kolkomet");
        SaveWorkingFiles(root / "share/kolkomet/", samples, shipped);
        const std::string data = root / "data/";
        fs::create_directories(data);
        const WorkingFolders folders{data, root / "bin/", true, root / "share/kolkomet/"};
        if (c.fullDisk) {
            // Room for two of the four samples.
            ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=16k"), 0);
            WriteBytes(data + "filler", std::string(8 * 1024, 'x'));
        }
        if (c.moving) {
            fs::create_directories(data + ".kolkomet-samples");
            std::istringstream names(c.moving);
            for (std::string name; names >> name;) {
                fs::copy_file(root / "share/kolkomet/" + name, data + ".kolkomet-samples/" + name);
            }
            for (const char* name : {"Arguments.txt", "Additions.txt"}) {
                fs::copy_file(root / "share/kolkomet/" + name, data + name);
            }
        }
        if (c.writing) {
            fs::create_directories(data + ".kolkomet-samples.new");
            WriteTextFile(data + ".kolkomet-samples.new/" + c.writing, u"недописанное");
        }
        const Seeding seeding = SeedSampleTexts(folders);
        EXPECT_EQ(seeding.copied, c.seeded);
        EXPECT_EQ(seeding.failed, c.fullDisk);
        if (c.fullDisk) {
            EXPECT_EQ(seeding.reason, "No space left on device");
            EXPECT_FALSE(seeding.failedBefore);
            EXPECT_EQ(ListFolder(data), ".kolkomet-samples.owed filler") << "none is seeded";
            // The session goes on: the end writes the one text typed into, and makes no file
            // of the others, which are the samples' still.
            const WorkingSet loaded = LoadWorkingFiles(folders);
            EXPECT_TRUE(loaded.samplesOwed);
            SavePlan plan(loaded);
            plan.Changed(WorkingFile::Name);
            EXPECT_EQ(plan.ForTheEnd(data).All(), WorkingFileSet(WorkingFile::Name));
            // A start on a disk still full tries again, and knows it was said.
            const Seeding again = SeedSampleTexts(folders);
            EXPECT_TRUE(again.failed && again.failedBefore);
            ::unlink((data + "filler").c_str());
            WriteTextFile(data + "HisName.txt", u"Петя\r\n");
            // With room, the next start seeds the rest, and the name typed stays.
            const Seeding later = SeedSampleTexts(folders);
            EXPECT_FALSE(later.failed);
            EXPECT_EQ(later.copied, shipped.Without(WorkingFile::Name));
            WorkingSet expected = samples;
            expected.opponentName = u"Петя";
            EXPECT_EQ(LoadWorkingFiles(folders), expected);
            EXPECT_EQ(ListFolder(data), "Additions.txt Arguments.txt HisName.txt Text.txt");
            EXPECT_EQ(SavePlan(LoadWorkingFiles(folders)).ForTheEnd(data).All(),
                      WorkingFileSet(WorkingFile::Result))
                << "once seeded, the end makes the missing file again";
            ::umount2(data.c_str(), MNT_DETACH);
            continue;
        }
        EXPECT_EQ(LoadWorkingFiles(folders), samples);
        EXPECT_EQ(ListFolder(data), "Additions.txt Arguments.txt HisName.txt Text.txt");
    }
}

// Texts kept at an end no one was asked about: each end gets a folder of its own, the next
// start hears of each once, and where no folder takes them they are said to be lost.
TEST(KeptTexts, EachEndKeepsAFolderTheNextStartHearsOfOnce)
{
    TempFolder root;
    ScopedEnvironment data("XDG_DATA_HOME", (root / "data").c_str());
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    const WorkingSet texts{u"пост", u"аргументы", u"", u"", u"Вася"};
    const std::string first = KeepUnsavedTexts(texts, WorkingFile::Critique);
    const std::string second = KeepUnsavedTexts(texts, WorkingFile::Critique | WorkingFile::Name);
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);
    EXPECT_EQ(ListFolder(first), ".untold Text.txt");
    EXPECT_EQ(ListFolder(second), ".untold HisName.txt Text.txt");
    EXPECT_EQ(ReadTextFile(second + "HisName.txt"), u"Вася\r\n");
    const std::vector<KeptTexts> told = TakeUntoldKeptTexts();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].folder, first);
    EXPECT_EQ(told[0].which, WorkingFileSet(WorkingFile::Critique));
    EXPECT_EQ(told[1].folder, second);
    EXPECT_EQ(told[1].which, WorkingFile::Critique | WorkingFile::Name);
    EXPECT_FALSE(told[0].emptiedAtLogout || told[1].emptiedAtLogout); // the data folder's
    EXPECT_TRUE(TakeUntoldKeptTexts().empty());
    EXPECT_EQ(ReadTextFile(first + "Text.txt"), u"пост");

    // Where the data folder cannot take them, the runtime folder does, which logging out
    // empties.
    WriteBytes(root / "file", "");
    ScopedEnvironment nowhere("XDG_DATA_HOME", (root / "file").c_str());
    const std::string runtimeFolder = root / "runtime";
    ASSERT_TRUE(std::filesystem::create_directory(runtimeFolder));
    std::filesystem::permissions(runtimeFolder, std::filesystem::perms::owner_all);
    {
        ScopedEnvironment inRuntime("XDG_RUNTIME_DIR", runtimeFolder.c_str());
        const std::string kept = KeepUnsavedTexts(texts, WorkingFile::Arguments);
        EXPECT_EQ(kept.rfind(runtimeFolder + "/kolkomet-unsaved/", 0), 0u) << kept;
        const std::vector<KeptTexts> inSession = TakeUntoldKeptTexts();
        ASSERT_EQ(inSession.size(), 1u);
        EXPECT_EQ(inSession[0].which, WorkingFileSet(WorkingFile::Arguments));
        EXPECT_TRUE(inSession[0].emptiedAtLogout);
    }
    EXPECT_EQ(KeepUnsavedTexts(texts, WorkingFile::Critique), "");
    EXPECT_TRUE(TakeUntoldKeptTexts().empty());
}

// Without HOME (a service, su -, env -i) the home folder is the password database's.
TEST(WorkingFiles, WithoutHomeTheDataFolderIsInThePasswordDatabasesHome)
{
    const char* saved = std::getenv("HOME");
    const std::string home = saved ? saved : "";
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    for (const char* value : {"unset", ""}) {
        SCOPED_TRACE(value);
        if (std::string(value) == "unset") {
            ::unsetenv("HOME");
        } else {
            ::setenv("HOME", value, 1);
        }
        EXPECT_EQ(HomeFolder(), entry->pw_dir);
        EXPECT_EQ(UserDataFolder("", HomeFolder()),
                  std::string(entry->pw_dir) + (std::string(entry->pw_dir) == "/" ? "" : "/") +
                      ".local/share/");
    }
    ::setenv("HOME", home.c_str(), 1);
}
