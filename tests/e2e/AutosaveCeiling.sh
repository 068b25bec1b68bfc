#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A user who types a key every 1.5 seconds never pauses for the two seconds the autosave
# waits for; the text is saved all the same within about ten seconds of the first change, and
# a kill -9 after that keeps it. Usage: AutosaveCeiling.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
write_utf16 "$WORK/Text.txt" 'Пост.'
start_program
xdotool key Tab ctrl+End
for _ in $(seq 9); do
    xdotool type 'x'
    sleep 1.5
done
kill -9 "$PROGRAM_PID"
wait "$PROGRAM_PID" 2>/dev/null || true
PROGRAM_PID=
saved=$(utf16_file_text "$WORK/Text.txt")
case "$saved" in
    Пост.x*) ;;
    *) fail "after 13 seconds of typing, Text.txt holds «$saved»" ;;
esac
echo "1 passed, 0 failed (saved «$saved»)"
