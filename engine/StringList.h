// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/Text.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace engine {

// Reading or changing an item outside 0 to count − 1.
class ListIndexError : public std::runtime_error
{
public:
    explicit ListIndexError(long long index);
};

// An ordered list of texts. Its text is every item followed by CR LF.
class StringList
{
public:
    StringList() = default;
    explicit StringList(std::vector<Text> items) : m_items(std::move(items)) {}

    int Count() const { return static_cast<int>(m_items.size()); }
    bool Empty() const { return m_items.empty(); }

    const Text& Get(int index) const;
    void Set(int index, Text item);
    void Delete(int index);
    void Add(Text item) { m_items.push_back(std::move(item)); }

    Text GetText() const;
    // Replaces the list by the lines of text.
    void SetText(TextView text);

    const std::vector<Text>& Items() const { return m_items; }
    // Hands the items over, leaving the list empty.
    std::vector<Text> Release() { return std::exchange(m_items, {}); }

private:
    void CheckIndex(int index) const;

    std::vector<Text> m_items;
};

} // namespace engine
