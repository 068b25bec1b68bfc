// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Links the libraries the tool links, starts its streams as the tool does, and ends: the
// floor of a small job.

#include <iostream>

int main()
{
    std::ios::sync_with_stdio(false);
    return 0;
}
