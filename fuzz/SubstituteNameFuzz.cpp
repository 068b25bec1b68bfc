// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// SubstituteName, its one scan included, and replace-all against their rules written out
// plainly.

#include "FuzzInput.h"
#include "PlainRules.h"
#include "engine/ReplyEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const engine::Text mask = input.Text(5);
    const engine::Text name = input.Text(5);
    const engine::Text text = input.RestAsUtf16();
    FUZZ_CHECK(engine::ReplaceAll(text, mask, name) == plain::ReplaceAll(text, mask, name));
    FUZZ_CHECK(engine::SubstituteName(text, mask, name) == plain::SubstituteName(text, mask, name));
    return 0;
}
