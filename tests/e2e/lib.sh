# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Shared by the end-to-end tests: a private X server, the program in a folder of its own, and
# the working files in the program's format.
# shellcheck shell=bash

set -euo pipefail

# How long a test waits at most for each thing it waits for. Every wait ends as soon as its
# event comes, so the ceiling only says how long a failure takes to show: it is generous, for
# a machine under load takes its time (a window over a 30 MB text took more than 20 s at a
# load of 60 to 110).
CEILING=${KOLKOMET_E2E_CEILING:-180}

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# The text of a file in the program's format, as UTF-8, with CR LF kept.
utf16_file_text()
{
    tail -c +3 "$1" | iconv -f UTF-16LE -t UTF-8
}

# write_utf16 FILE TEXT: FF FE and the UTF-16 little-endian TEXT.
write_utf16()
{
    { printf '\xff\xfe'; printf '%s' "$2" | iconv -f UTF-8 -t UTF-16LE; } > "$1"
}

# Starts Xvfb on a free display; keyboard settings survive clients leaving (-noreset).
start_x_server()
{
    local ready
    ready=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp 3>"$ready" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq $((CEILING * 20))); do
        [ -s "$ready" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
        sleep 0.05
    done
    [ -s "$ready" ] || fail "Xvfb gave no display number"
    export DISPLAY=":$(tr -d '\n' < "$ready")"
    rm -f "$ready"
}

cleanup()
{
    [ -n "${PROGRAM_PID:-}" ] && kill "$PROGRAM_PID" 2>/dev/null || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    # A program that hangs, and helpers left running, do not hold the test up.
    sleep 0.2
    kill -9 $(jobs -p) 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}

# setup PROGRAM: a fresh folder holding a copy of the program, and an X server.
setup()
{
    WORK=$(mktemp -d /tmp/kolkomet-e2e-XXXXXX)
    trap cleanup EXIT
    # What the program keeps in the data folder stays in the test's own.
    export XDG_DATA_HOME="$WORK/data"
    cp "$1" "$WORK/kolkomet"
    start_x_server
}

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds, at most SECONDS long.
wait_until()
{
    local looks=$(($1 * 10 + 1))
    shift
    until "$@"; do
        looks=$((looks - 1))
        [ "$looks" -gt 0 ] || return 1
        sleep 0.1
    done
}

# wait_for_program_window: waits for the window of the program PROGRAM_PID, which writes to
# $WORK/program.log, until it shows or the program ends, and focuses it; sets WINDOW.
wait_for_program_window()
{
    local looks=$((CEILING * 5))
    WINDOW=
    until WINDOW=$(xdotool search --onlyvisible --name '^Колкомёт 1\.4$' 2>/dev/null | head -n 1) &&
        [ -n "$WINDOW" ]; do
        kill -0 "$PROGRAM_PID" 2>/dev/null ||
            fail "the program ended before its window appeared: $(cat "$WORK/program.log")"
        looks=$((looks - 1))
        [ "$looks" -gt 0 ] || fail "the window did not appear in $CEILING s: $(cat "$WORK/program.log")"
        sleep 0.2
    done
    xdotool windowfocus --sync "$WINDOW"
}

# Starts the program as a direct child and waits for its window; sets PROGRAM_PID and WINDOW.
start_program()
{
    (cd "$WORK" && exec ./kolkomet) > "$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    wait_for_program_window
}

# wait_for_window NAME SECONDS: waits for a visible window whose name matches, looking at
# least once (a zero wait looks once); a window that vanishes while xdotool looks (Xlib's
# BadWindow ends xdotool) is looked past.
wait_for_window()
{
    local looks=$(($2 * 5 + 1))
    while :; do
        xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -q . && return 0
        looks=$((looks - 1))
        [ "$looks" -gt 0 ] || return 1
        sleep 0.2
    done
}

# wait_for_no_window NAME SECONDS: waits until no visible window's name matches.
wait_for_no_window()
{
    local looks=$(($2 * 5 + 1))
    while xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -q .; do
        looks=$((looks - 1))
        [ "$looks" -gt 0 ] || return 1
        sleep 0.2
    done
}

# Ends the program with a signal and checks that it quit normally.
stop_program()
{
    kill "-$1" "$PROGRAM_PID"
    local status=0
    wait "$PROGRAM_PID" || status=$?
    PROGRAM_PID=
    [ "$status" = 0 ] || fail "the program ended with status $status after SIG$1: $(cat "$WORK/program.log")"
}
