#!/bin/sh
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs a Qt Test program and gives CTest its status: 1 when a function failed (whatever the
# count Qt Test returns), 77 (skipped) when every test function that ran was skipped with
# QSKIP, 0 otherwise. initTestCase and cleanupTestCase are not test functions of their own.
# A function named on the command line is one the run is for: when it skips while others of
# the run pass, the run fails, since that function does not belong in it.
# Usage: QtTestStatus.sh PROGRAM [ARGUMENT...]
program=$1
shift
log=$(mktemp "${TMPDIR:-/tmp}/kolkomet-qtest-XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
"$program" -o "$log,txt" -o -,txt "$@" || status=$?
[ "$status" = 0 ] || exit 1
ran=$(grep -c -E '^(PASS|SKIP) +: ' "$log")
passed=$(grep -E '^PASS +: ' "$log" | grep -c -v -E '::(initTestCase|cleanupTestCase)\(\)')
if [ "$ran" -gt 0 ] && [ "$passed" = 0 ]; then
    echo "Every test function that ran was skipped."
    exit 77
fi
for argument in "$@"; do
    if grep -q -E "^SKIP +: [A-Za-z_0-9]+::$argument\(" "$log"; then
        echo "FAIL: $argument was named for this run and skipped while others ran: it does not belong in it"
        exit 1
    fi
done
exit 0
