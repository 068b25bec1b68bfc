// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/HugePages.h"

#include <cstdint>

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace engine {

// Advises only the whole 2 MiB pages inside the block; off Linux it does nothing.
void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t HugePage = std::size_t{2} << 20;
    // The whole huge pages inside the block.
    char* const begin = static_cast<char*>(data);
    // Bytes from begin to the next 2 MiB boundary, 0 when already aligned: a block at 1 MiB of 5
    // MiB gets lead 1 MiB and 4 MiB advised.
    const std::size_t lead =
        (HugePage - reinterpret_cast<std::uintptr_t>(begin) % HugePage) % HugePage;
    // A block holding less than one whole aligned huge page is left without advice.
    if (lead < bytes && bytes - lead >= HugePage) {
        ::madvise(begin + lead, (bytes - lead) / HugePage * HugePage, MADV_HUGEPAGE);
    }
#endif
}

namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;

// Rounds up to whole huge pages: 3 MiB gives 4 MiB.
std::size_t MappedLength(std::size_t bytes)
{
    return (bytes + HugePage - 1) / HugePage * HugePage;
}

} // namespace

// Returns length bytes on a huge-page boundary; throws bad_alloc if mapping fails, and must be
// released with UnmapFromHugePages given the same bytes.
void* MapOnHugePages(std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Mapped with a huge page to spare, then cut to whole huge pages on a huge page's boundary.
    const std::size_t length = MappedLength(bytes);
    void* reserved = ::mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) {
        throw std::bad_alloc();
    }
    auto* const start = static_cast<char*>(reserved);
    // The head before the boundary and the tail after aligned + length add up to the spare huge
    // page, and both are unmapped.
    char* const aligned =
        start + (HugePage - reinterpret_cast<std::uintptr_t>(start) % HugePage) % HugePage;
    if (aligned > start) {
        ::munmap(start, static_cast<std::size_t>(aligned - start));
    }
    if (const auto tail =
            static_cast<std::size_t>(start + length + HugePage - (aligned + length))) {
        ::munmap(aligned + length, tail);
    }
    ::madvise(aligned, length, MADV_HUGEPAGE);
    return aligned;
#else
    return ::operator new(bytes);
#endif
}

// Recomputes the mapped length from bytes, so bytes must match the count given to MapOnHugePages.
void UnmapFromHugePages(void* data, [[maybe_unused]] std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    ::munmap(data, MappedLength(bytes));
#else
    ::operator delete(data);
#endif
}

} // namespace engine
