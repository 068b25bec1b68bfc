#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Without a display that answers (none named, an X server that is not there, Wayland without
# Qt's plugin or compositor) the program says so in one line and ends with status 1, without
# a core dump and without touching the texts; with one that answers, it starts, also where it
# is not the first of a list in QT_QPA_PLATFORM.
# Usage: NoDisplay.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
write_utf16 "$WORK/Text.txt" 'Пост.'
before=$(ls -l --time-style=+%s.%N "$WORK")
passed=0
check()
{
    local name=$1 expected=$2
    shift 2
    local status=0
    (cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" timeout "$CEILING" ./kolkomet) \
        > "$WORK/out.log" 2> "$WORK/err.log" || status=$?
    [ "$status" = 1 ] || fail "$name: status $status: $(cat "$WORK/err.log")"
    [ "$(wc -l < "$WORK/err.log")" = 1 ] || fail "$name: more than one line: $(cat "$WORK/err.log")"
    grep -q "^kolkomet: cannot open the display (.*$expected" "$WORK/err.log" ||
        fail "$name: $(cat "$WORK/err.log")"
    # What to do: the Wayland plugin where only it is missing, a virtual X server elsewhere.
    local remedy='; start it on a desktop, or under a virtual X server: xvfb-run ./kolkomet$'
    if [[ "$name" == "Wayland alone" ]] && ! compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland*.so' >/dev/null; then
        remedy='; install qt6-wayland, or name an X server in DISPLAY'
    fi
    grep -q -- "$remedy" "$WORK/err.log" || fail "$name: no word of what to do: $(cat "$WORK/err.log")"
    passed=$((passed + 1))
}
check "no display named" "neither DISPLAY nor WAYLAND_DISPLAY is set"
check "an X server that is not there" "DISPLAY=:987: no X server answers" DISPLAY=:987
check "Wayland alone" "WAYLAND_DISPLAY=wayland-9: " WAYLAND_DISPLAY=wayland-9
check "both, neither answering" "WAYLAND_DISPLAY=wayland-9: .*; DISPLAY=:987: no X server answers" \
    WAYLAND_DISPLAY=wayland-9 DISPLAY=:987
check "X11 asked for, only Wayland named" "QT_QPA_PLATFORM=xcb asks for X11" \
    QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=wayland-9
check "a list, nothing answering" "WAYLAND_DISPLAY=wayland-9: .*; DISPLAY=:987: no X server answers" \
    "QT_QPA_PLATFORM=wayland;xcb" WAYLAND_DISPLAY=wayland-9 DISPLAY=:987
rm -f "$WORK/out.log" "$WORK/err.log"
[ "$(ls -l --time-style=+%s.%N "$WORK")" = "$before" ] || fail "the texts were touched"

# A dead Wayland name beside a live X server: the window comes up on X.
export WAYLAND_DISPLAY=wayland-9
start_program
unset WAYLAND_DISPLAY
stop_program TERM
passed=$((passed + 1))

# A list of platforms whose first has no compositor: the first that answers, X, takes it.
export WAYLAND_DISPLAY=wayland-9 QT_QPA_PLATFORM='wayland;xcb'
start_program
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
stop_program TERM
passed=$((passed + 1))
echo "$passed passed, 0 failed"
