// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>

namespace engine {

// Asks the system to back a big buffer that is about to be filled with huge pages where it
// can: on a virtual machine every first touch of a fresh page is costly, and a text of
// megabytes is thousands of pages. Only whole huge pages inside the buffer are affected; small
// buffers, and systems without the feature, are left as they are.
void AdviseHugePages(void* data, std::size_t bytes);

} // namespace engine
