// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "engine/StringList.h"

namespace engine {

ListIndexError::ListIndexError(long long index)
    : std::runtime_error("List index out of bounds (" + std::to_string(index) + ")")
{}

void StringList::CheckIndex(int index) const
{
    // Each indexed member calls this before touching m_items, so an index below zero or at or past
    // Count() throws ListIndexError instead of reaching the vector.
    if (index < 0 || index >= Count()) {
        throw ListIndexError(index);
    }
}

const Text& StringList::Get(int index) const
{
    CheckIndex(index);
    return m_items[static_cast<std::size_t>(index)];
}

void StringList::Set(int index, Text item)
{
    CheckIndex(index);
    m_items[static_cast<std::size_t>(index)] = std::move(item);
}

void StringList::Delete(int index)
{
    CheckIndex(index);
    m_items.erase(m_items.begin() + index);
}

Text StringList::GetText() const
{
    // The size is summed first so the text is allocated once: items «a», «bc» need 1 + 2 + 2 + 2 =
    // 7 code units.
    std::size_t size = 0;
    for (const Text& item : m_items) {
        size += item.size() + CrLf.size();
    }
    Text text;
    text.reserve(size);
    for (const Text& item : m_items) {
        text.append(item);
        text.append(CrLf);
    }
    return text;
}

void StringList::SetText(TextView text)
{
    // ForEachLine adds no empty line for the final CR LF, so SetText(GetText()) gives the same
    // items back unless an item holds a line break or a U+0000.
    m_items.clear();
    ForEachLine(text, [this](TextView line) { m_items.emplace_back(line); });
}

} // namespace engine
