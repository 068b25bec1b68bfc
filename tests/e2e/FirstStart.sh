#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A new user's first session, on a copy laid out as an installed one: there is no data folder
# yet when the first start comes, and the second start hands over to it all the same: one
# process, one window, and the second start ends with 0. Then the data folder is removed and
# made again while the first copy runs, and a third start still hands over. Usage:
# FirstStart.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
PREFIX=$WORK/prefix
mkdir -p "$PREFIX/bin" "$PREFIX/share/applications" "$PREFIX/share/kolkomet"
cp "$WORK/kolkomet" "$PREFIX/bin/kolkomet"
: > "$PREFIX/share/applications/kolkomet.desktop"
cp "$(dirname "$0")"/../../examples/{Text,Arguments,Additions,HisName}.txt "$PREFIX/share/kolkomet/"
DATA=$WORK/data/kolkomet
[ ! -e "$WORK/data" ] || fail "the data folder is there before the first start"
passed=0

"$PREFIX/bin/kolkomet" > "$WORK/program.log" 2>&1 &
PROGRAM_PID=$!
wait_for_window '^Колкомёт 1\.4$' 60 || fail "the window did not appear: $(cat "$WORK/program.log")"
[ -d "$DATA" ] || fail "the first start made no data folder"
cmp -s "$DATA/Arguments.txt" "$PREFIX/share/kolkomet/Arguments.txt" || fail "no samples"

# second_start WHAT: a later start on the same texts hands over and ends with 0, and one window
# of one process stays.
second_start()
{
    local status=0
    timeout 60 "$PREFIX/bin/kolkomet" > "$WORK/second.log" 2>&1 || status=$?
    [ "$status" = 0 ] || fail "$1: the second start ended with $status: $(cat "$WORK/second.log")"
    local windows processes
    windows=$(xdotool search --onlyvisible --name '^Колкомёт 1\.4$' 2>/dev/null | wc -l)
    [ "$windows" = 1 ] || fail "$1: $windows windows"
    processes=$(pgrep -x -f "$PREFIX/bin/kolkomet" | wc -l)
    [ "$processes" = 1 ] || fail "$1: $processes processes"
    passed=$((passed + 1))
}
second_start "the data folder made by the first start"

# The folder goes, with everything in it, and another is made in its place.
rm -rf "$DATA"
mkdir -p "$DATA"
second_start "the data folder made again"

stop_program TERM
echo "$passed passed, 0 failed"
