// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/DrawPool.h"

#include "engine/SentenceSplitter.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace engine {

namespace {

// Marks an item's offset, while the pool is made, as one in the rewritten texts.
constexpr std::uint32_t RewrittenItem = 1u << 31;

} // namespace

DrawPool::DrawPool(const StringList& list)
{
    std::size_t size = 0;
    for (const Text& item : list.Items()) {
        size += item.size();
    }
    m_texts.reserve(size);
    m_items.reserve(list.Items().size());
    for (const Text& item : list.Items()) {
        m_items.push_back(
            {static_cast<std::uint32_t>(m_texts.size()), static_cast<std::uint32_t>(item.size())});
        m_texts.append(item);
    }
    CountAll();
}

DrawPool::DrawPool(Text text) : m_texts(std::move(text))
{
    Text rewritten;
    {
        const SentenceList sentences = SplitLentSentenceList(m_texts);
        m_items.reserve(static_cast<std::size_t>(sentences.Count()));
        for (int i = 0; i < sentences.Count(); ++i) {
            const SentenceList::Piece piece = sentences.PieceAt(i);
            if (piece.rewritten) {
                // Placed after the text once it is whole: m_texts is read meanwhile.
                const std::size_t from = rewritten.size();
                AppendRewritten(rewritten, piece.text);
                m_items.push_back({static_cast<std::uint32_t>(from) | RewrittenItem,
                                   static_cast<std::uint32_t>(rewritten.size() - from)});
            } else {
                m_items.push_back({static_cast<std::uint32_t>(piece.text.data() - m_texts.data()),
                                   static_cast<std::uint32_t>(piece.text.size())});
            }
        }
    }
    if (!rewritten.empty()) {
        const auto base = static_cast<std::uint32_t>(m_texts.size());
        m_texts.append(rewritten);
        for (Item& item : m_items) {
            if ((item.offset & RewrittenItem) != 0) {
                item.offset = base + (item.offset & ~RewrittenItem);
            }
        }
    }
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

TextView DrawPool::Get(int index) const
{
    return ItemAt(PositionOf(index));
}

TextView DrawPool::Take(int index)
{
    return TakeAt(PositionOf(index));
}

TextView DrawPool::TakeAt(std::size_t position)
{
    for (std::size_t i = position + 1; i <= m_items.size(); i += i & (~i + 1)) {
        m_tree[i] -= 1;
    }
    m_taken[position] = true;
    --m_count;
    return ItemAt(position);
}

StringList DrawPool::Remaining() const
{
    std::vector<Text> items;
    items.reserve(static_cast<std::size_t>(m_count));
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (!m_taken[i]) {
            items.emplace_back(ItemAt(i));
        }
    }
    return StringList(std::move(items));
}

} // namespace engine
