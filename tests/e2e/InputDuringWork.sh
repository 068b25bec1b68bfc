#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Input that comes while the window's work is under way (big texts going in, a reply to a big
# post being composed and shown) waits for it and is then taken in its order, and an end
# asked by a signal right after the keys comes after them too. Usage: InputDuringWork.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
# About 15 million code units: going in, and being answered, take many of the window's turns.
line='Очень длинный пост оппонента, строка.'
{
    printf '\xff\xfe'
    awk -v line="$line" 'BEGIN { for (i = 0; i < 500000; i++) printf "%s\r\n", line }' |
        head -c -2 | iconv -f UTF-8 -t UTF-16LE
} > "$WORK/Text.txt"
write_utf16 "$WORK/Arguments.txt" 'Ну-ну.'
passed=0

# The keys come while the post goes in; the signal right after them.
start_program
xdotool key Tab ctrl+End
xdotool type --delay 5 ' Typed.'
kill -TERM "$PROGRAM_PID"
status=0
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
[ "$status" = 0 ] || fail "the program ended with status $status: $(cat "$WORK/program.log")"
[ "$(utf16_file_text "$WORK/Text.txt" | tail -n 1)" = "$line Typed." ] ||
    fail "the keys before the signal are not in the post: «$(utf16_file_text "$WORK/Text.txt" | tail -n 1)»"
passed=$((passed + 1))

# F9 on the big post, and keys at once: Tab takes them from the reply's page into the reply
# once it is whole; the post is as it was.
cp "$WORK/Text.txt" "$WORK/post.txt"
start_program
xdotool key F9 Tab
xdotool type --delay 5 'Keys.'
stop_program TERM
cmp -s "$WORK/Text.txt" "$WORK/post.txt" || fail "the post changed: keys after F9 went into it"
result=$(utf16_file_text "$WORK/Result.txt")
case "$result" in
*'Ну-ну.'*) ;;
*) fail "the reply is not in Result.txt" ;;
esac
[ "$(grep -o 'Keys\.' <<< "$result" | wc -l)" = 1 ] || fail "the keys after F9 are not in the result once"
passed=$((passed + 1))

# No retorts: the composition ends in a message. Keys typed while it goes on are the
# message's, as they would be with one thread, and go nowhere else; a signal while the
# message is up still ends the program.
write_utf16 "$WORK/Arguments.txt" ''
for ending in key signal; do
    cp "$WORK/post.txt" "$WORK/Text.txt"
    start_program
    xdotool key Tab F9
    xdotool type --delay 5 'abc'
    wait_for_window '^Колкомёт$' "$CEILING" || fail "no message for a composition without retorts"
    if [ "$ending" = key ]; then
        xdotool key Return
        wait_for_no_window '^Колкомёт$' "$CEILING" || fail "the message stays after Return"
        stop_program TERM
    else
        kill -TERM "$PROGRAM_PID"
        timeout "$CEILING" tail --pid="$PROGRAM_PID" -f /dev/null ||
            fail "a signal while the composition's message is up does not end the program"
        status=0
        wait "$PROGRAM_PID" || status=$?
        PROGRAM_PID=
        [ "$status" = 0 ] || fail "the program ended with status $status under the message"
    fi
    cmp -s "$WORK/Text.txt" "$WORK/post.txt" ||
        fail "keys typed before the message went into the post (ending by $ending)"
    passed=$((passed + 1))
done

echo "$passed passed, 0 failed"
