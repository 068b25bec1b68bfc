#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The README's first command on a fresh machine without a display, run from the checkout:
# scripts/run installs and builds what it needs and puts the window on a virtual display of
# its own. The window must come up and end on Esc, scripts/run must end with status 0, and its
# display must end with it.
set -euo pipefail
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "this check is for a machine without a display"
    exit 1
fi
fail()
{
    echo "scripts/run without a display: $*"
    tail -n 40 "$log"
    exit 1
}
log=$(mktemp)
scripts/run > "$log" 2>&1 &
run=$!
# Installing and building take their time on a slow day: the wait ends when scripts/run names
# the display, or ends.
vars=
while [ -z "$vars" ]; do
    kill -0 "$run" 2>/dev/null || fail "it ended before it named a display"
    [ "$SECONDS" -lt 3600 ] || fail "no display named within an hour"
    sleep 1
    vars=$(sed -n 's/.* to look at it: \(DISPLAY=[^ ]*\) \(XAUTHORITY=[^ ]*\) .*/\1 \2/p' "$log")
done
echo "scripts/run: $(grep -m 1 '^No display' "$log")"
# shellcheck disable=SC2086 # the two assignments
window=$(env $vars timeout 600 xdotool search --sync --onlyvisible --name '^Колкомёт 1\.4$' |
    head -n 1) || fail "no window on its display"
# shellcheck disable=SC2086
env $vars xdotool windowfocus --sync "$window" key Escape
status=0
wait "$run" || status=$?
[ "$status" = 0 ] || fail "it ended with status $status after Esc"
# shellcheck disable=SC2086
! env $vars xdpyinfo > /dev/null 2>&1 || fail "its virtual display outlived the program"
[ -s build/ui/Text.txt ] || fail "the window saved no Text.txt beside the program"
echo "scripts/run without a display: the window came up on its virtual display and ended on Esc."
