#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The real program saves a typed text by itself, and a kill -9 after that keeps it; when the
# autosave comes (the pause, the ceiling) the window tests tell. Usage: AutosaveThenKill.sh
# PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
write_utf16 "$WORK/Text.txt" 'Пост.'
start_program
xdotool key Tab ctrl+End
xdotool type 'x'
saved() { [ "$(utf16_file_text "$WORK/Text.txt")" = 'Пост.x' ]; }
wait_until "$CEILING" saved || true
kill -9 "$PROGRAM_PID"
wait "$PROGRAM_PID" 2>/dev/null || true
PROGRAM_PID=
saved=$(utf16_file_text "$WORK/Text.txt")
[ "$saved" = 'Пост.x' ] || fail "$CEILING seconds after typing, and a kill -9, Text.txt holds «$saved»"
echo "1 passed, 0 failed"
