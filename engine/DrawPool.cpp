// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/DrawPool.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace engine {

DrawPool::DrawPool(StringList list) : m_items(list.Release())
{
    CountAll();
}

void DrawPool::Refill()
{
    CountAll();
}

void DrawPool::CountAll()
{
    const std::size_t n = m_items.size();
    m_taken.assign(n, false);
    // Past n the tree holds counts no index reaches, so that the search needs no bound check.
    m_tree.assign(n + std::bit_floor(n) + 1, std::numeric_limits<int>::max());
    std::fill_n(m_tree.begin(), n + 1, 0);
    m_count = static_cast<int>(n);
    for (std::size_t i = 1; i <= n; ++i) {
        m_tree[i] += 1;
        if (const std::size_t parent = i + (i & (~i + 1)); parent <= n) {
            m_tree[parent] += m_tree[i];
        }
    }
}

std::size_t DrawPool::PositionOf(int index) const
{
    if (index < 0 || index >= m_count) {
        throw ListIndexError(index);
    }
    // The largest position whose prefix holds at most index items left; the next one is it.
    std::size_t position = 0;
    int remaining = index;
    for (std::size_t step = std::bit_floor(m_items.size()); step > 0; step /= 2) {
        // Without a branch: which way the search goes is a coin toss, which the processor
        // would mispredict half the time.
        const int count = m_tree[position + step];
        const auto within = std::size_t{0} - static_cast<std::size_t>(count <= remaining);
        position += step & within;
        remaining -= count & static_cast<int>(within);
    }
    return position; // 0-based position of the item
}

const Text& DrawPool::Get(int index) const
{
    return m_items[PositionOf(index)];
}

const Text& DrawPool::Take(int index)
{
    return TakeAt(PositionOf(index));
}

const Text& DrawPool::TakeAt(std::size_t position)
{
    for (std::size_t i = position + 1; i <= m_items.size(); i += i & (~i + 1)) {
        m_tree[i] -= 1;
    }
    m_taken[position] = true;
    --m_count;
    return m_items[position];
}

StringList DrawPool::Remaining() const
{
    std::vector<Text> items;
    items.reserve(static_cast<std::size_t>(m_count));
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (!m_taken[i]) {
            items.push_back(m_items[i]);
        }
    }
    return StringList(std::move(items));
}

} // namespace engine
