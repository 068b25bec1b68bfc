#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# "Загрузить из файла..." on a pipe whose writer stays silent ends in an error box after a few
# seconds instead of holding the window for ever, and a SIGTERM during the wait still ends the
# program. Usage: LoadFromSilentPipe.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
write_utf16 "$WORK/Text.txt" 'Пост.'
# Named .txt, as the dialog would add that to a name without it.
mkfifo "$WORK/pipe.txt"
start_program
passed=0

# Файл → Загрузить из файла..., the pipe's path typed into the dialog.
load_the_pipe()
{
    # The writer opens the pipe once the program does, and then says nothing.
    (exec sleep 300 > "$WORK/pipe.txt") &
    WRITER=$!
    # A busy machine may open the menu late; then the keys went elsewhere, and it is tried again.
    local opened=
    for _ in 1 2 3 4 5; do
        xdotool mousemove --window "$WINDOW" 20 10 click 1
        sleep 0.5
        xdotool key Down Return
        if wait_for_window '^Открыть$' 3; then
            opened=yes
            break
        fi
        xdotool key Escape
    done
    [ -n "$opened" ] || fail "the file dialog did not open"
    sleep 0.5
    xdotool type --delay 10 "$WORK/pipe.txt"
    xdotool key Return
}

load_the_pipe
wait_for_window '^Колкомёт$' "$CEILING" || fail "no error box within 15 seconds of loading a silent pipe"
xdotool key Return
kill "$WRITER" 2>/dev/null || true
passed=$((passed + 1))

load_the_pipe
sleep 1
kill -TERM "$PROGRAM_PID"
if ! timeout "$CEILING" tail --pid="$PROGRAM_PID" -f /dev/null; then
    kill -9 "$PROGRAM_PID"
    fail "SIGTERM during the wait did not end the program"
fi
status=0
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
kill "$WRITER" 2>/dev/null || true
[ "$status" = 0 ] || fail "the program ended with status $status: $(cat "$WORK/program.log")"
[ "$(utf16_file_text "$WORK/Text.txt")" = 'Пост.' ] || fail "Text.txt changed"
passed=$((passed + 1))
echo "$passed passed, 0 failed"
