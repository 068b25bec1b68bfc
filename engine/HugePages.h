// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <new>

namespace engine {

// Asks the system to back a big buffer that is about to be filled with huge pages where it
// can: on a virtual machine every first touch of a fresh page is costly, and a text of
// megabytes is thousands of pages. Only whole huge pages inside the buffer are affected; small
// buffers, and systems without the feature, are left as they are.
void AdviseHugePages(void* data, std::size_t bytes);

// A block of at least bytes, straight from the kernel on huge pages where it gives them;
// std::bad_alloc when there is no room. Given back with the same size. For arrays of a few
// hundred kilobytes that are filled from end to end: on a virtual machine the first touch of
// each fresh small page is a trap of its own, and such an array is a hundred of them.
void* MapOnHugePages(std::size_t bytes);
void UnmapFromHugePages(void* data, std::size_t bytes) noexcept;

// An allocator for such arrays: a request of HugeArrayBytes or more is mapped on huge pages,
// a smaller one comes from operator new.
inline constexpr std::size_t HugeArrayBytes = std::size_t{256} << 10;

template <typename T>
struct HugePageAllocator
{
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    explicit HugePageAllocator(const HugePageAllocator<U>& /*other*/) noexcept
    {}

    T* allocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        return static_cast<T*>(bytes >= HugeArrayBytes ? MapOnHugePages(bytes)
                                                       : ::operator new(bytes));
    }

    void deallocate(T* data, std::size_t count) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= HugeArrayBytes) {
            UnmapFromHugePages(data, bytes);
        } else {
            ::operator delete(data);
        }
    }

    template <typename U>
    bool operator==(const HugePageAllocator<U>& /*other*/) const noexcept
    {
        return true;
    }
};

} // namespace engine
