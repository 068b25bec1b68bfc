// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/StringList.h"

#include <vector>

namespace engine {

// A list that items are drawn out of by their index among those left, each draw in O(log n):
// the items stay where they are and a Fenwick tree counts the ones still in the pool. Taking
// item 1 of «a», «b», «c» gives «b» and leaves «a», «c», as deleting from a string list would.
class DrawPool
{
public:
    DrawPool() = default;
    explicit DrawPool(StringList list);

    int Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    // The item at index among those left; outside 0 to count − 1 a ListIndexError.
    const Text& Get(int index) const;
    // Takes the item at index out of the pool; its text stays readable while the pool lives.
    const Text& Take(int index);
    // Where the item at index among those left stands among all, for ItemAt and TakeAt: one
    // search for a look and a take.
    std::size_t PositionOf(int index) const;
    const Text& ItemAt(std::size_t position) const { return m_items[position]; }
    const Text& TakeAt(std::size_t position);
    // Puts every item the pool started with back in, in their order.
    void Refill();
    // The items left, in order.
    StringList Remaining() const;

private:
    void CountAll();

    std::vector<Text> m_items;
    std::vector<bool> m_taken;
    std::vector<int> m_tree; // 1-based; m_tree[i] counts the items left in (i − lowbit(i), i]
    int m_count = 0;
};

} // namespace engine
