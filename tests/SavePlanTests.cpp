// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the window's saves write, from the start to the end, over real working files.

#include "TempFolder.h"
#include "storage/SavePlan.h"
#include "storage/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

using namespace storage;
using File = WorkingFile;

namespace {

// A folder of the five files as a save writes them; a row changes it before the start reads it.
struct World
{
    // Each row builds its own World, so every row starts from a fresh folder and no row sees
    // another's files.
    TempFolder folder;

    World()
    {
        // Writes the five files through the program's own save, so the start reads them in the
        // program's form; a row that wants another form overwrites one of them in beforeTheStart.
        SaveWorkingFiles(folder.Path(),
                         WorkingSet{u"пост", u"аргументы", u"добавления", u"ответ", u"Вася"});
    }

    // Joins a file name to the folder's path, as in world / ResultFileName.
    std::string operator/(const char* name) const { return folder / name; }
};

// Tells the plan of a save of which that failed for the files of failed and wrote the rest;
// gives the failures left in the report.
std::vector<SaveFailure> Saved(SavePlan& plan, WorkingFileSet which, WorkingFileSet failed = {},
                               WorkingFileSet formOnly = {})
{
    SaveReport report;
    // Files asked for but not failed count as written: which Critique | Arguments with failed
    // Arguments gives written Critique.
    report.written = which.Without(failed);
    report.failed = failed;
    // Each failed file gets one failure entry with its name from WorkingFileNames, in the order of
    // EveryWorkingFile.
    for (const WorkingFile file : EveryWorkingFile) {
        if (failed.Has(file)) {
            report.failures.push_back(
                {file, WorkingFileNames[IndexOf(file)], "Read-only file system"});
        }
    }
    // Take comes before Saved, the order a real save follows; the WorkingSet passed is empty,
    // since only the plan's sets are checked with this helper.
    plan.Take({}, which);
    plan.Saved(which, report, formOnly);
    return report.failures;
}

} // namespace

TEST(SavePlan, SaysWhatEachSaveWrites)
{
    const struct
    {
        const char* name;
        std::function<void(World&)> beforeTheStart;
        std::function<void(SavePlan&, World&)> steps;
        WorkingFileSet autosave; // what the next autosave writes
        WorkingFileSet end;      // what the end writes
        WorkingFileSet unsaved;  // what the caption names
    } rows[] = {
        {"nothing changed, nothing is written", {}, {}, {}, {}, {}},
        {"a changed file is written by the next save",
         {},
         [](SavePlan& plan, World&) { plan.Changed(File::Critique); },
         File::Critique,
         File::Critique,
         {}},
        {"a saved file is not written again",
         {},
         [](SavePlan& plan, World&) {
             plan.Changed(File::Critique);
             Saved(plan, File::Critique);
         },
         {},
         {},
         {}},
        {"a change made while its file is being written is the next save's",
         {},
         [](SavePlan& plan, World&) {
             // The second Changed comes between Take and Saved, so the write that Saved reports
             // does not cover it, and Critique stays due for both the autosave and the end.
             plan.Changed(File::Critique);
             plan.Take({}, File::Critique);
             plan.Changed(File::Critique);
             SaveReport written;
             written.written = File::Critique;
             plan.Saved(File::Critique, written);
         },
         File::Critique,
         File::Critique,
         {}},
        {"a failed file is tried again by the next save",
         {},
         [](SavePlan& plan, World&) {
             plan.Changed(File::Critique);
             plan.Changed(File::Arguments);
             // Critique is written and Arguments fails, so only Arguments stays due, and it is
             // also named in the caption.
             Saved(plan, File::Critique | File::Arguments, File::Arguments);
         },
         File::Arguments,
         File::Arguments,
         File::Arguments},
        {"a failed file saved later is named no more",
         {},
         [](SavePlan& plan, World&) {
             plan.Changed(File::Arguments);
             Saved(plan, File::Arguments, File::Arguments);
             // A second save of Arguments with no failures takes it out of every set.
             Saved(plan, File::Arguments);
         },
         {},
         {},
         {}},
        {"the end writes what changed and what is missing",
         {},
         [](SavePlan& plan, World& world) {
             plan.Changed(File::Name);
             // Result is unchanged but gone from the folder, so only the end, which looks at the
             // folder, adds it; the autosave writes just Name.
             std::filesystem::remove(world / ResultFileName);
         },
         File::Name,
         File::Name | File::Result,
         {}},
        {"the end writes an unchanged file it read in another form",
         [](World& world) { WriteBytes(world / AdditionsFileName, std::string("\x41\x00", 2)); },
         {},
         {},
         File::Additions,
         {}},
        {"an unchanged file another program changed since is left to it",
         [](World& world) { WriteBytes(world / AdditionsFileName, std::string("\x41\x00", 2)); },
         [](SavePlan&, World& world) {
             // Other bytes are written after the start, so the file no longer holds what was read,
             // and the end leaves it out.
             WriteBytes(world / AdditionsFileName, std::string("\x42\x00", 2));
         },
         {},
         {},
         {}},
        {"a file in another form written since is in the program's form",
         [](World& world) { WriteBytes(world / AdditionsFileName, std::string("\x41\x00", 2)); },
         [](SavePlan& plan, World&) { Saved(plan, File::Additions); },
         {},
         {},
         {}},
        {"a save after the end writes nothing",
         {},
         [](SavePlan& plan, World& world) {
             plan.Changed(File::Critique);
             std::filesystem::remove(world / ResultFileName);
             // After End, Changed returns false and every set comes out empty, though Critique
             // changed and Result is gone.
             plan.End();
             EXPECT_FALSE(plan.Changed(File::Name)) << "a save asked for after the end";
         },
         {},
         {},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        World world;
        if (row.beforeTheStart) {
            row.beforeTheStart(world);
        }
        // The plan is built from what the start reads, after beforeTheStart has had its turn on
        // the folder.
        SavePlan plan(LoadWorkingFiles(world.folder.Path()));
        if (row.steps) {
            row.steps(plan, world);
        }
        EXPECT_EQ(plan.ForAutosave(), row.autosave);
        // ForTheEnd takes the folder's path because it checks files on disk, such as a removed
        // Result.
        EXPECT_EQ(plan.ForTheEnd(world.folder.Path()).All(), row.end);
        EXPECT_EQ(plan.Unsaved(), row.unsaved);
    }
}

// A file that could not be read is not overwritten by the empty text it left, until a text
// of its own is saved into it.
TEST(SavePlan, AnUnreadableFileWithAnEmptyTextIsLeftAlone)
{
    World world;
    // Growing the file to 300 << 20 = 314572800 bytes makes the load mark Critique unreadable and
    // leave its text empty.
    std::filesystem::resize_file(world / CritiqueFileName, std::uintmax_t{300} << 20); // too large
    const WorkingSet loaded = LoadWorkingFiles(world.folder.Path());
    ASSERT_EQ(loaded.unreadable, WorkingFileSet(File::Critique));
    SavePlan plan(loaded);
    plan.Changed(File::Critique);
    // The text taken is the loaded, empty one, and the size check below shows that this write
    // leaves the file as it was.
    SaveReport left = SaveWorkingFiles(world.folder.Path(), plan.Take(loaded, File::Critique),
                                       plan.ForTheEnd(world.folder.Path()).All());
    plan.Saved(File::Critique, left);
    EXPECT_EQ(std::filesystem::file_size(world / CritiqueFileName), std::uintmax_t{300} << 20);

    // A typed text is written over the unreadable file, replacing its 314572800 bytes.
    WorkingSet typed = loaded;
    typed.critique = u"новый пост";
    SaveReport written =
        SaveWorkingFiles(world.folder.Path(), plan.Take(typed, File::Critique), File::Critique);
    plan.Saved(File::Critique, written);
    EXPECT_EQ(ReadTextFile(world / CritiqueFileName), u"новый пост");
    // An empty text saved after that written one replaces the file's contents, unlike the empty
    // text taken right after the load.
    typed.critique.clear();
    SaveWorkingFiles(world.folder.Path(), plan.Take(typed, File::Critique), File::Critique);
    EXPECT_EQ(ReadBytes(world / CritiqueFileName), "\xFF\xFE")
        << "written since, so no longer left alone";
}
