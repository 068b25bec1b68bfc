// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main of every GoogleTest program here. Its exit status is what CTest reads: 1 when a
// case failed, 77 (skipped) when every case that ran was skipped, 0 otherwise. No pattern in
// the output decides, so a failure beside a skip is a failure.

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (RUN_ALL_TESTS() != 0) {
        return 1;
    }
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    const bool allSkipped =
        unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count();
    return allSkipped ? 77 : 0;
}
