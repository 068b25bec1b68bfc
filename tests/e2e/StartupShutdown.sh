#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The program starts with yesterday's texts, takes typed text, and saves all five files when
# the session ends it with SIGTERM. Usage: StartupShutdown.sh PROGRAM SCREENSHOT
source "$(dirname "$0")/lib.sh"

setup "$1"
write_utf16 "$WORK/Text.txt" $'Вчерашний пост.\r\nВторая строка.'
write_utf16 "$WORK/Arguments.txt" 'Слышь, ****, иди.'
write_utf16 "$WORK/Additions.txt" 'Бугага.'
write_utf16 "$WORK/Result.txt" 'Старый ответ.'
write_utf16 "$WORK/HisName.txt" $'Вася\r\n'

start_program
# The focus starts on the tab strip; Tab goes on into the first page's editor.
xdotool key Tab ctrl+End Return
# ASCII only: xdotool types other characters by remapping a spare key, which races with a busy
# program and loses characters; the Cyrillic text comes from the files.
xdotool type --delay 20 'Typed today, at noon.'
sleep 0.3
import -window root "$2"
stop_program TERM

expected=$'Вчерашний пост.\r\nВторая строка.\r\nTyped today, at noon.'
[ "$(utf16_file_text "$WORK/Text.txt")" = "$expected" ] ||
    fail "Text.txt holds «$(utf16_file_text "$WORK/Text.txt")»"
[ "$(utf16_file_text "$WORK/Arguments.txt")" = 'Слышь, ****, иди.' ] || fail "Arguments.txt changed"
[ "$(utf16_file_text "$WORK/Additions.txt")" = 'Бугага.' ] || fail "Additions.txt changed"
[ "$(utf16_file_text "$WORK/Result.txt")" = 'Старый ответ.' ] || fail "Result.txt changed"
[ "$(utf16_file_text "$WORK/HisName.txt")" = $'Вася\r' ] || fail "HisName.txt holds «$(utf16_file_text "$WORK/HisName.txt")»"
echo "1 passed, 0 failed"
