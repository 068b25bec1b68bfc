// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Shortcut key texts: any text is a value or the unknown-text error, and a value's text reads
// back as the same value.

#include "FuzzInput.h"
#include "ui/Shortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::string text = input.RestAsBytes();
    ui::ShortCut value = 0;
    try {
        value = ui::TextToShortCut(text);
    } catch (const ui::ShortCutTextError& error) {
        FUZZ_CHECK(std::string(error.what()).starts_with("Unknown shortcut text"));
        return 0;
    }
    FUZZ_CHECK((value & 0xFF) != 0);
    FUZZ_CHECK(ui::TextToShortCut(ui::ShortCutToText(value).toStdString()) == value);
    return 0;
}
