#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Texts survive a kill -9 once the user has paused; a second copy on the same texts hands over
# to the first and changes nothing; a lock left by the killed copy does not stop the next one;
# a working file that is a pipe neither blocks the start nor is written.
# Usage: Reliability.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
write_utf16 "$WORK/Text.txt" 'Утренний пост.'
write_utf16 "$WORK/Arguments.txt" 'Ну-ну.'
mkfifo "$WORK/Additions.txt"
passed=0

# The window comes up although Additions.txt is a pipe that nobody writes.
start_program
xdotool key Tab ctrl+End
xdotool type --delay 20 ' Typed before the crash.'
# The save comes about two seconds after the last change.
expected='Утренний пост. Typed before the crash.'
saved() { [ "$(utf16_file_text "$WORK/Text.txt")" = "$expected" ]; }
wait_until "$CEILING" saved || true
[ "$(utf16_file_text "$WORK/Text.txt")" = "$expected" ] ||
    fail "Text.txt holds «$(utf16_file_text "$WORK/Text.txt")» after the pause"
[ ! -e "$WORK/Result.txt" ] || fail "an unchanged text was saved too"
kill -9 "$PROGRAM_PID"
wait "$PROGRAM_PID" 2>/dev/null || true
PROGRAM_PID=
[ "$(utf16_file_text "$WORK/Text.txt")" = "$expected" ] || fail "the text was lost with kill -9"
passed=$((passed + 1))

# The next start takes over the lock the killed copy left.
start_program
passed=$((passed + 1))

# A second copy ends at once with status 0, having written nothing.
inode_before=$(stat -c %i "$WORK/Text.txt")
status=0
(cd "$WORK" && timeout "$CEILING" ./kolkomet) > "$WORK/second.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the second copy ended with status $status: $(cat "$WORK/second.log")"
[ "$(stat -c %i "$WORK/Text.txt")" = "$inode_before" ] || fail "the second copy saved the texts"
windows=$(xdotool search --onlyvisible --name '^Колкомёт 1\.4$' | wc -l)
[ "$windows" = 1 ] || fail "$windows windows are open"
kill -0 "$PROGRAM_PID" || fail "the first copy ended"
passed=$((passed + 1))

stop_program TERM
[ -p "$WORK/Additions.txt" ] || fail "the pipe was replaced"
[ "$(utf16_file_text "$WORK/Text.txt")" = "$expected" ] || fail "Text.txt changed at exit"
passed=$((passed + 1))
echo "$passed passed, 0 failed"
