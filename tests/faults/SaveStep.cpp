// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One save, with the fault-injection library's counting around it when it is preloaded:
//   kolkomet-save-step whole PATH UNITS [SEED]
//                                          WriteTextFile of UNITS × «н», or of the
//                                          SeededText of SEED
//   kolkomet-save-step pieces PATH UNITS   the same through TextFileWriter, in three pieces
//   kolkomet-save-step recover PATH        what a start does: RecoverInterruptedSaves, and
//                                          RemoveStaleTemporaries of a working file; its
//                                          calls are counted too
// Exit status 0 when the save reports success, 2 with the error on standard error.

#include "SeededText.h"
#include "storage/TextFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" void kolkomet_fault_arm() __attribute__((weak));
extern "C" void kolkomet_fault_disarm() __attribute__((weak));

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "recover") {
        if (kolkomet_fault_arm) {
            kolkomet_fault_arm();
        }
        storage::RecoverInterruptedSaves();
        if (argc > 2) {
            const std::filesystem::path path(argv[2]);
            storage::RemoveStaleTemporaries(path.parent_path(), path.filename());
        }
        return 0;
    }
    if ((argc != 4 && argc != 5) || (mode != "whole" && mode != "pieces")) {
        std::fprintf(stderr,
                     "usage: kolkomet-save-step whole|pieces PATH UNITS [SEED] | recover\n");
        return 64;
    }
    const std::string path = argv[2];
    const engine::Text text =
        SeededText(std::strtoul(argv[3], nullptr, 10),
                   argc == 5 ? static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 0);
    if (kolkomet_fault_arm) {
        kolkomet_fault_arm();
    }
    int status = 0;
    try {
        if (mode == "whole") {
            storage::WriteTextFile(path, text);
        } else {
            storage::TextFileWriter writer(path);
            const std::size_t third = text.size() / 3;
            writer.Append(engine::TextView(text).substr(0, third));
            writer.Append(engine::TextView(text).substr(third, third));
            writer.Append(engine::TextView(text).substr(2 * third));
            writer.Commit();
        }
    } catch (const std::exception& error) {
        status = 2;
        if (kolkomet_fault_disarm) {
            kolkomet_fault_disarm();
        }
        std::fprintf(stderr, "%s\n", error.what());
    }
    if (kolkomet_fault_disarm) {
        kolkomet_fault_disarm();
    }
    return status;
}
