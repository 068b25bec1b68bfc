#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A text that cannot be saved at the end is never lost in silence. Esc asks: going back keeps
# the window, and trying again once the file can be written saves it and ends. A SIGTERM,
# while the question is shown or with no question at all, keeps the text in the data folder,
# and the next start, only that one, says where. Usage: EndWithUnsavedTexts.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
export XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
question='^Колкомёт$'

# Text.txt is a folder, so its text cannot be written.
mkdir "$WORK/Text.txt"
start_program
xdotool key Tab
xdotool type 'x'
xdotool key Escape
wait_for_window "$question" "$CEILING" || fail "Esc with an unsaved text asked nothing: $(cat "$WORK/program.log")"
xdotool key Escape
wait_for_no_window "$question" "$CEILING" || fail "the question is still shown after going back"
kill -0 "$PROGRAM_PID" || fail "going back to the window ended the program"

xdotool windowfocus --sync "$WINDOW"
xdotool key Escape
wait_for_window "$question" "$CEILING" || fail "the second Esc asked nothing"
rmdir "$WORK/Text.txt"
xdotool key Return
status=0
timeout "$CEILING" tail --pid="$PROGRAM_PID" -f /dev/null || fail "trying again did not end the program"
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
[ "$status" = 0 ] || fail "the program ended with status $status"
[ "$(utf16_file_text "$WORK/Text.txt")" = x ] || fail "trying again did not save Text.txt"

# kept_text N: the text of Text.txt in the Nth folder of kept texts, oldest first.
kept_text()
{
    local kept=("$XDG_DATA_HOME"/kolkomet/unsaved/*/Text.txt)
    [ -f "${kept[$1 - 1]:-}" ] && utf16_file_text "${kept[$1 - 1]}"
}

# No one to ask: a SIGTERM while the question is shown ends the program, the text kept.
rm "$WORK/Text.txt"
mkdir "$WORK/Text.txt"
start_program
xdotool key Tab
xdotool type 'y'
xdotool key Escape
wait_for_window "$question" "$CEILING" || fail "Esc asked nothing"
stop_program TERM
grep -q '^kolkomet: the texts that could not be saved are kept in ' "$WORK/program.log" ||
    fail "SIGTERM said nothing of the unsaved text: $(cat "$WORK/program.log")"
[ "$(kept_text 1)" = y ] || fail "SIGTERM during the question kept «$(kept_text 1)»"

# The next start says where, once; a SIGTERM with no question keeps the new text as well.
start_program
wait_for_window "$question" "$CEILING" || fail "the next start did not tell where the text is"
folder=$(dirname "$(ls "$XDG_DATA_HOME"/kolkomet/unsaved/*/Text.txt)")/
grep -qF "earlier end could not save are in $folder" "$WORK/program.log" ||
    fail "the next start's line does not name $folder: $(cat "$WORK/program.log")"
box=$(xdotool search --onlyvisible --name "$question" | head -n 1)
xdotool windowfocus --sync "$box" key Return
sleep 0.5
# Into the post's editor, which fills the middle of the window.
xdotool mousemove --window "$WINDOW" 200 150 click 1
xdotool type 'z'
sleep 0.3
stop_program TERM
[ "$(kept_text 2)" = z ] || fail "SIGTERM kept «$(kept_text 2)»"

rmdir "$WORK/Text.txt"
for start in next after; do
    (cd "$WORK" && exec ./kolkomet) > "$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    wait_for_window '^Колкомёт 1\.4$' "$CEILING" || fail "the $start start showed no window"
    if [ "$start" = next ]; then
        wait_for_window "$question" "$CEILING" || fail "the next start did not tell where the text is"
        [ "$(grep -c 'earlier end could not save' "$WORK/program.log")" = 1 ] ||
            fail "the next start told of other than the newest: $(cat "$WORK/program.log")"
    else
        # A second start is answered once the first has passed the point where it tells.
        (cd "$WORK" && timeout "$CEILING" ./kolkomet) > "$WORK/second.log" 2>&1 ||
            fail "the second start was not answered: $(cat "$WORK/second.log")"
        wait_for_window "$question" 0 && fail "the start after it told again"
    fi
    kill -9 "$PROGRAM_PID"
    wait "$PROGRAM_PID" 2>/dev/null || true
    PROGRAM_PID=
done
echo "1 passed, 0 failed"
