#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A second start on the same texts counts only a real answer from the first copy: a stopped
# first copy, or one on another display, is said in a message box on the second's display and
# on standard error, and the second ends with status 1, also when SIGTERM, SIGHUP or SIGINT
# ends it while its box is shown. A lock whose process number went to another copy of the
# program is taken over. Usage: SecondStart.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
write_utf16 "$WORK/Text.txt" 'Пост.'
start_program
passed=0

# second_start EXPECTED_LINE: starts a second copy, closes its message box, checks its end.
second_start()
{
    (cd "$WORK" && exec timeout "$CEILING" ./kolkomet) > "$WORK/second.log" 2>&1 &
    local second=$!
    wait_for_window '^Колкомёт$' "$CEILING" || fail "no message box from the second copy: $(cat "$WORK/second.log")"
    local box
    box=$(xdotool search --onlyvisible --name '^Колкомёт$' 2>/dev/null | head -n 1)
    xdotool windowfocus --sync "$box" key Return
    local status=0
    wait "$second" || status=$?
    [ "$status" = 1 ] || fail "the second copy ended with $status: $(cat "$WORK/second.log")"
    grep -q "^kolkomet: $1" "$WORK/second.log" || fail "standard error: $(cat "$WORK/second.log")"
}

# The first copy is stopped: it takes the connection but cannot answer.
kill -STOP "$PROGRAM_PID"
second_start "already running on these texts (process $PROGRAM_PID), but does not answer"
passed=$((passed + 1))

# A signal to end the second copy while its box is shown ends it at once, with status 1.
for signal in TERM HUP INT; do
    (cd "$WORK" && exec ./kolkomet) > "$WORK/second.log" 2>&1 &
    second=$!
    wait_for_window '^Колкомёт$' "$CEILING" || fail "no message box from the second copy: $(cat "$WORK/second.log")"
    kill -"$signal" "$second"
    ended() { ! kill -0 "$second" 2>/dev/null; }
    if ! wait_until "$CEILING" ended; then
        kill -KILL "$second"
        fail "SIG$signal: the second copy is still there after $CEILING s"
    fi
    status=0
    wait "$second" || status=$?
    [ "$status" = 1 ] || fail "SIG$signal: the second copy ended with $status"
    passed=$((passed + 1))
done
kill -CONT "$PROGRAM_PID"

# The first copy is on another display than the second.
first_display=$DISPLAY
start_x_server
second_start "already running on these texts (process $PROGRAM_PID) on display $first_display"
passed=$((passed + 1))
export DISPLAY=$first_display
stop_program TERM

# A lock left by a copy that crashed, whose process number now belongs to another copy of the
# program on another folder: this folder's start takes the lock over and shows its window.
OTHER="$WORK/other"
mkdir "$OTHER"
cp "$WORK/kolkomet" "$OTHER/kolkomet"
(cd "$OTHER" && exec ./kolkomet) > "$WORK/other.log" 2>&1 &
other_pid=$!
wait_for_window '^Колкомёт 1\.4$' "$CEILING" || fail "the other folder's window did not appear: $(cat "$WORK/other.log")"
lock_folder=${XDG_RUNTIME_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kolkomet}
[ -d "$lock_folder" ] || lock_folder="${XDG_CACHE_HOME:-$HOME/.cache}/kolkomet"
read -r dev ino < <(stat -c '%d %i' "$OTHER/")
other_lock=$(printf '%s/kolkomet-%x-%x.lock' "$lock_folder" "$dev" "$ino")
[ -f "$other_lock" ] || fail "no lock of the other folder at $other_lock"
read -r dev ino < <(stat -c '%d %i' "$WORK/")
cp "$other_lock" "$(printf '%s/kolkomet-%x-%x.lock' "$lock_folder" "$dev" "$ino")"
(cd "$WORK" && exec ./kolkomet) > "$WORK/program.log" 2>&1 &
PROGRAM_PID=$!
windows=0
two_windows()
{
    windows=$(xdotool search --onlyvisible --name '^Колкомёт 1\.4$' 2>/dev/null | wc -l)
    [ "$windows" = 2 ] || ! kill -0 "$PROGRAM_PID" 2>/dev/null
}
wait_until "$CEILING" two_windows || true
[ "$windows" = 2 ] || fail "the start on a lock whose number went to another copy: $(cat "$WORK/program.log")"
stop_program TERM
kill -TERM "$other_pid"
wait "$other_pid" || true
passed=$((passed + 1))
echo "$passed passed, 0 failed"
