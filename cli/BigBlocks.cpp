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

#include "cli/CliTool.h"

#include "engine/HugePages.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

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
        void* aligned = nullptr;
        try {
            aligned = engine::MapOnHugePages(length);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        mapping = {aligned, length};
        return aligned;
    }
    return std::malloc(size); // more at once than expected: malloc's own
}

bool UnmapBig(void* data)
{
    // Every big block starts on a huge page's boundary; a block that does not came from malloc.
    if (reinterpret_cast<std::uintptr_t>(data) % HugePage != 0) {
        return false;
    }
    for (Mapping& mapping : g_mappings) {
        if (mapping.data == data) {
            ::munmap(mapping.data, mapping.length);
            mapping = {};
            return true;
        }
    }
    return false;
}

// Throwing std::bad_alloc takes memory too, which the runtime sets aside when the process
// begins; where even that was more than the process could have, this block is given back for
// it first, and without it the tool ends at once with its message.
constexpr std::size_t ThrowReserve = std::size_t{64} << 10;
void* g_throwReserve = std::malloc(ThrowReserve);

[[noreturn]] void OutOfMemory()
{
    if (!g_throwReserve) {
        const std::string_view message = cli::OutOfMemoryMessage;
        [[maybe_unused]] const ssize_t written = ::write(2, message.data(), message.size());
        ::_exit(cli::ExitError);
    }
    std::free(std::exchange(g_throwReserve, nullptr));
    throw std::bad_alloc();
}

void* Allocate(std::size_t size)
{
    void* data = size >= BigBlock ? MapBig(size) : std::malloc(size ? size : 1);
    if (!data) {
        OutOfMemory();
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
