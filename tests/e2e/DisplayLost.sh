#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A logout that takes the X server away ends the program from inside Qt; the day's texts are
# saved all the same. Usage: DisplayLost.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
write_utf16 "$WORK/Text.txt" 'Утренний пост.'
start_program
xdotool key Tab ctrl+End
xdotool type --delay 20 ' Evening edit.'
sleep 0.3

kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=
status=0
timeout "$CEILING" tail --pid="$PROGRAM_PID" -f /dev/null || fail "the program outlived its display"
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
[ "$status" != 0 ] || fail "the program reported success without a display"

[ "$(utf16_file_text "$WORK/Text.txt")" = 'Утренний пост. Evening edit.' ] ||
    fail "Text.txt holds «$(utf16_file_text "$WORK/Text.txt")»"
for name in Arguments Additions Result HisName; do
    [ "$(head -c 2 "$WORK/$name.txt" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "$name.txt was not written"
done
echo "1 passed, 0 failed"
