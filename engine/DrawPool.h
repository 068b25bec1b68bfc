// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/StringList.h"

#include <cstdint>

#include <vector>

namespace engine {

// A list that items are drawn out of by their index among those left, each draw in O(log n):
// the items stay where they are and a Fenwick tree counts the ones still in the pool. Taking
// item 1 of «a», «b», «c» gives «b» and leaves «a», «c», as deleting from a string list would.
class DrawPool
{
public:
    DrawPool() = default;
    // The list's items, each as it is.
    explicit DrawPool(const StringList& list);
    // The sentences of text as SplitSentences cuts them, kept where they stand in it: a pool
    // of a thousand retorts is one text, not a thousand.
    explicit DrawPool(Text text);

    int Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    // The item at index among those left; outside 0 to count − 1 a ListIndexError.
    TextView Get(int index) const;
    // Takes the item at index out of the pool; its text stays readable while the pool lives.
    TextView Take(int index);
    // Where the item at index among those left stands among all, for ItemAt and TakeAt: one
    // search for a look and a take.
    std::size_t PositionOf(int index) const;
    TextView ItemAt(std::size_t position) const
    {
        const Item& item = m_items[position];
        return TextView(m_texts).substr(item.offset, item.length);
    }
    TextView TakeAt(std::size_t position);
    // Puts every item the pool started with back in, in their order.
    void Refill();
    // The items left, in order.
    StringList Remaining() const;

private:
    void CountAll();

    // An item's place in m_texts.
    struct Item
    {
        std::uint32_t offset;
        std::uint32_t length;
    };

    Text m_texts; // the items' texts: where they stand, and any rewritten ones after that
    std::vector<Item> m_items;
    std::vector<bool> m_taken;
    std::vector<int> m_tree; // 1-based; m_tree[i] counts the items left in (i − lowbit(i), i]
    int m_count = 0;
};

} // namespace engine
