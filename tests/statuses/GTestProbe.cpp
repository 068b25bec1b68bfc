// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Cases whose outcome is known, chosen at build time; see CMakeLists.txt.

#include <gtest/gtest.h>

#ifdef PROBE_PASS
TEST(Probe, Passes)
{
    EXPECT_EQ(1 + 1, 2);
}
#endif

#ifdef PROBE_FAIL
TEST(Probe, Fails)
{
    ADD_FAILURE() << "this case fails on purpose";
}
#endif

#ifdef PROBE_SKIP
TEST(Probe, Skips)
{
    GTEST_SKIP() << "this case skips on purpose";
}
#endif

#ifdef PROBE_FAIL_THEN_SKIP
TEST(Probe, FailsThenSkips)
{
    ADD_FAILURE() << "this case fails on purpose, then skips";
    GTEST_SKIP() << "skipped after a failure";
}
#endif
