#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the probes of this folder with the test kinds of TestKinds.cmake and runs them
# through CTest: each must come out as its cases say (a failure beside a skip fails; only a
# test whose every case skipped is skipped), and CTest must end with a failure.
# Usage: Check.sh C++-COMPILER ON|OFF (the Qt Test kind too)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kolkomet-statuses-XXXXXX")
trap 'rm -rf "$work"' EXIT
generator=()
command -v ninja > /dev/null && generator=(-G Ninja)
cmake -S "$here" -B "$work" "${generator[@]}" -DCMAKE_CXX_COMPILER="$1" -DKOLKOMET_PROBE_QT="$2" \
    > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work" -j 2 > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

status=0
ctest --test-dir "$work" > "$work/ctest.log" 2>&1 || status=$?
cat "$work/ctest.log"
[ "$status" != 0 ] || { echo "FAIL: CTest passed a run with failing cases"; exit 1; }

expected=(
    Probe.Passes:Passed Probe.Fails:Failed Probe.Skips:Skipped Probe.FailsThenSkips:Failed
    probe_whole_fail_skip:Failed probe_whole_skip:Skipped probe_whole_pass_skip:Passed
)
[ "$2" = ON ] && expected+=(probe_qt_fail_skip:Failed probe_qt_skip:Skipped probe_qt_pass_skip:Passed
    probe_qt_named_skip:Failed)
failed=0
for pair in "${expected[@]}"; do
    name=${pair%%:*} want=${pair#*:}
    got=$(grep -E "Test +#[0-9]+: $name \.+" "$work/ctest.log" | sed -E 's/.*\.+[* ]*([A-Za-z]+).*/\1/')
    if [ "$got" != "$want" ]; then
        echo "FAIL: $name is \"${got:-not run}\" in CTest's terms, not \"$want\""
        failed=1
    fi
done
[ "$failed" = 0 ] && echo "Every probe came out as its cases say."
exit "$failed"
