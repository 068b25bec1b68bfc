// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/HugePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace engine {

void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t HugePage = std::size_t{2} << 20;
    // The whole huge pages inside the block.
    char* const begin = static_cast<char*>(data);
    const std::size_t lead =
        (HugePage - reinterpret_cast<std::uintptr_t>(begin) % HugePage) % HugePage;
    if (lead < bytes && bytes - lead >= HugePage) {
        ::madvise(begin + lead, (bytes - lead) / HugePage * HugePage, MADV_HUGEPAGE);
    }
#endif
}

} // namespace engine
