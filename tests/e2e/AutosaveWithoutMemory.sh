#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# An autosave of a big text without the memory to copy it (the program's address space is
# limited while it runs) leaves the program running, names the text in the caption as unsaved,
# and the end saves it once there is memory again. Usage: AutosaveWithoutMemory.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
# About 15 million code units: 30 MB for the copy, more than the limit below leaves.
{
    printf '\xff\xfe'
    awk 'BEGIN { for (i = 0; i < 500000; i++) printf "Очень длинный пост оппонента, строка.\r\n" }' |
        iconv -f UTF-8 -t UTF-16LE
} > "$WORK/Text.txt"
{
    printf '\xff\xfe'
    printf 'x' | iconv -f UTF-8 -t UTF-16LE
    tail -c +3 "$WORK/Text.txt"
} > "$WORK/expected.txt"
start_program
# A big text goes into its editor after the window shows; a key waits for it. The copy of one
# character is answered once the keys before it are done, and so the text is whole.
xdotool key Tab ctrl+Home shift+Right ctrl+c
copied=
for _ in $(seq 150); do
    copied=$(timeout 5 xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null) && [ -n "$copied" ] && break
    sleep 0.2
done
[ -n "$copied" ] || fail "the copy never came"
xdotool key ctrl+Home
size=$(awk '/^VmSize:/ { print $2 }' "/proc/$PROGRAM_PID/status")
prlimit --pid "$PROGRAM_PID" --as=$(((size + 20000) * 1024)):unlimited ||
    fail "cannot limit the program's address space"
xdotool type 'x'
if ! wait_for_window '^Колкомёт 1\.4 — не сохранено: Текст для критики$' "$CEILING"; then
    kill -0 "$PROGRAM_PID" 2>/dev/null ||
        fail "the program ended on the autosave without memory: $(cat "$WORK/program.log")"
    fail "the caption is «$(xdotool getwindowname "$WINDOW")» after the autosave without memory"
fi
prlimit --pid "$PROGRAM_PID" --as=unlimited
stop_program TERM
cmp -s "$WORK/Text.txt" "$WORK/expected.txt" ||
    fail "Text.txt does not hold the typed text after the end: $(head -c 80 "$WORK/Text.txt" | tail -c +3 | iconv -f UTF-16LE -t UTF-8)"
echo "1 passed, 0 failed"
