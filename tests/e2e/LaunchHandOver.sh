#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A start from the menu that hands over to the running copy passes its launch ID on: the
# running window takes it and ends the launch's busy state, and the second start ends at
# once. A second start that cannot hand over ends its own launch. Usage: LaunchHandOver.sh
# PROGRAM STARTUP-INFO-LISTENER
source "$(dirname "$0")/lib.sh"

setup "$1"
write_utf16 "$WORK/Text.txt" 'Пост.'
start_program
"$2" > "$WORK/startup-info.log" 2>&1 &
wait_until "$CEILING" grep -q listening "$WORK/startup-info.log" || fail "the listener did not start: $(cat "$WORK/startup-info.log")"
passed=0

# said ID SECONDS: waits until the listener has seen the launch of ID end.
said()
{
    wait_until "$2" grep -qxF "remove: ID=$1" "$WORK/startup-info.log"
}

id="menu-kolkomet-1_TIME4242"
status=0
(cd "$WORK" && DESKTOP_STARTUP_ID="$id" exec timeout "$CEILING" ./kolkomet) > "$WORK/second.log" 2>&1 ||
    status=$?
[ "$status" = 0 ] || fail "the second start ended with $status: $(cat "$WORK/second.log")"
said "$id" "$CEILING" || fail "the launch was not ended: $(cat "$WORK/startup-info.log")"
property=$(xprop -id "$WINDOW" _NET_STARTUP_ID)
[ "$property" = "_NET_STARTUP_ID(UTF8_STRING) = \"$id\"" ] || fail "the window has $property"
[ "$(xprop -id "$WINDOW" _NET_WM_USER_TIME)" = "_NET_WM_USER_TIME(CARDINAL) = 4242" ] ||
    fail "the window's user time: $(xprop -id "$WINDOW" _NET_WM_USER_TIME)"
passed=$((passed + 1))

# A launch ID as long as a desktop may make it (8 KB here) is handed over whole.
id="menu-kolkomet-$(head -c 8192 /dev/zero | tr '\0' x)_TIME4244"
status=0
(cd "$WORK" && DESKTOP_STARTUP_ID="$id" exec timeout 20 ./kolkomet) > "$WORK/second.log" 2>&1 ||
    status=$?
[ "$status" = 0 ] || fail "the second start with an 8 KB ID ended with $status: $(cat "$WORK/second.log")"
said "$id" 5 || fail "the launch with an 8 KB ID was not ended"
property=$(xprop -id "$WINDOW" _NET_STARTUP_ID)
[ "$property" = "_NET_STARTUP_ID(UTF8_STRING) = \"$id\"" ] || fail "the window has ${property:0:80}…"
passed=$((passed + 1))

# A stopped first copy cannot answer: the second start ends its launch itself.
kill -STOP "$PROGRAM_PID"
id="menu-kolkomet-2_TIME4343"
(cd "$WORK" && DESKTOP_STARTUP_ID="$id" exec timeout "$CEILING" ./kolkomet) > "$WORK/second.log" 2>&1 &
second=$!
said "$id" "$CEILING" || fail "the launch that could not hand over was not ended"
# The launch ends before the box shows, so the box may take a moment yet.
wait_for_window '^Колкомёт$' "$CEILING" || fail "no message box from the second start"
box=$(xdotool search --onlyvisible --name '^Колкомёт$' 2>/dev/null | head -n 1)
xdotool windowfocus --sync "$box" key Return
wait "$second" || true
kill -CONT "$PROGRAM_PID"
passed=$((passed + 1))

stop_program TERM
echo "$passed passed, 0 failed"
