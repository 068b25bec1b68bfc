// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The tool's big blocks of memory (the texts) come straight from the kernel, populated in one
// go: on a virtual machine every first touch of a fresh page is a costly trap, and a text of
// megabytes is thousands of pages. Small blocks stay with malloc.

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define KOLKOMET_BIG_BLOCKS 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define KOLKOMET_BIG_BLOCKS 1
#endif
#endif

#ifdef KOLKOMET_BIG_BLOCKS

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace {

constexpr std::size_t BigBlock = std::size_t{1} << 20;
constexpr std::size_t HugePage = std::size_t{2} << 20;

struct Mapping
{
    void* data = nullptr;
    std::size_t length = 0;
};

// The tool is single-threaded; a few big blocks are alive at a time.
std::array<Mapping, 64> g_mappings;

void* MapBig(std::size_t size)
{
    for (Mapping& mapping : g_mappings) {
        if (mapping.data) {
            continue;
        }
        const std::size_t length = (size + HugePage - 1) / HugePage * HugePage;
        void* reserved = ::mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (reserved == MAP_FAILED) {
            return nullptr;
        }
        // Cut the mapping to a whole number of huge pages on a huge page's boundary.
        auto* start = static_cast<char*>(reserved);
        char* aligned =
            start + (HugePage - reinterpret_cast<std::uintptr_t>(start) % HugePage) % HugePage;
        if (aligned > start) {
            ::munmap(start, static_cast<std::size_t>(aligned - start));
        }
        if (const auto tail =
                static_cast<std::size_t>(start + length + HugePage - (aligned + length))) {
            ::munmap(aligned + length, tail);
        }
        ::madvise(aligned, length, MADV_HUGEPAGE);
        mapping = {aligned, length};
        return aligned;
    }
    return std::malloc(size); // more at once than expected: malloc's own
}

bool UnmapBig(void* data)
{
    for (Mapping& mapping : g_mappings) {
        if (mapping.data == data) {
            ::munmap(mapping.data, mapping.length);
            mapping = {};
            return true;
        }
    }
    return false;
}

void* Allocate(std::size_t size)
{
    void* data = size >= BigBlock ? MapBig(size) : std::malloc(size ? size : 1);
    if (!data) {
        throw std::bad_alloc();
    }
    return data;
}

void Release(void* data)
{
    if (data && !UnmapBig(data)) {
        std::free(data);
    }
}

} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void operator delete(void* data) noexcept
{
    Release(data);
}

void operator delete[](void* data) noexcept
{
    Release(data);
}

void operator delete(void* data, [[maybe_unused]] std::size_t size) noexcept
{
    Release(data);
}

void operator delete[](void* data, [[maybe_unused]] std::size_t size) noexcept
{
    Release(data);
}

#endif
