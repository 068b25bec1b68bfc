// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "../TempFolder.h"

#include <string>
#include <sys/stat.h>

// The saving program and the fault library, copied where the saving user can reach them even
// when the build lies in a folder only root may enter (a checkout in /root).
struct ReachableTools
{
    TempFolder folder;
    std::string saveStep = folder / "kolkomet-save-step";
    std::string faults = folder / "libkolkomet-faults.so";

    ReachableTools()
    {
        ::chmod(folder.Path().c_str(), 0755);
        WriteBytes(saveStep, ReadBytes(KOLKOMET_SAVE_STEP));
        WriteBytes(faults, ReadBytes(KOLKOMET_FAULTS));
        ::chmod(saveStep.c_str(), 0755);
        ::chmod(faults.c_str(), 0755);
    }
};

inline const ReachableTools& Tools()
{
    static const ReachableTools tools;
    return tools;
}
