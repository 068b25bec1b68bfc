#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A user's whole day with real keys: type a post, arguments and additions, generate with F9,
# copy the reply with Ctrl+A and Ctrl+C, paste with Ctrl+V, quit with Esc, start again and
# find every text back. Usage: UsersDay.sh PROGRAM XKB-LAYOUT-TOOL SCREENSHOT KEY-CHORD-TOOL
source "$(dirname "$0")/lib.sh"

LAYOUT_TOOL=$2
CHORD_TOOL=$4
setup "$1"
setxkbmap -layout us,ru

key() { xdotool key --clearmodifiers "$@"; sleep 0.1; }
# The copies are pressed by key code: the window switches the layout around a copy, and
# xdotool would put back the layout it saw before each key event.
copy_all() { "$CHORD_TOOL" Control_L a && "$CHORD_TOOL" Control_L c && sleep 0.1; }
type_text() { xdotool type --delay 15 "$1"; sleep 0.1; }
clipboard() { xclip -o -selection clipboard 2>/dev/null; }
# Waits up to 10 s for the clipboard to hold exactly the text, or with --matching, a text
# that matches the glob pattern.
wait_for_clipboard()
{
    local glob=false
    [ "$1" = --matching ] && glob=true && shift
    for _ in $(seq $((CEILING * 10))); do
        if $glob; then
            # shellcheck disable=SC2053
            [[ "$(clipboard)" == $1 ]] && return 0
        else
            [[ "$(clipboard)" == "$1" ]] && return 0
        fi
        sleep 0.1
    done
    fail "the clipboard holds «$(clipboard)», not «$1»"
}

start_program
# The focus starts on the tab strip: Tab into the post's editor, then Ctrl+Tab page by page.
key Tab
type_text 'First sentence of the post. Second one! And a third?'
key ctrl+Tab
type_text 'Nu-nu, ****, really. Sam takoi!'
key ctrl+Tab
type_text 'Bugaga.'
# From the additions' editor: Button2, Button1, four check boxes, Edit1, Edit2.
key Tab Tab Tab Tab Tab Tab Tab Tab
type_text 'Vasya'
key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
key F9
copy_all
wait_for_clipboard --matching '*\[quote=Vasya\]*\[/quote\]*'
reply=$(clipboard)
case "$reply" in
    *'****'*) fail "the mask is left in the reply: «$reply»" ;;
    *'Nu-nu, Vasya, really.'* | *'Sam takoi!'*) ;;
    *) fail "no argument in the reply: «$reply»" ;;
esac
# The switch back follows the clipboard write; the X server may take a moment to show it.
back_in_us() { [ "$("$LAYOUT_TOOL")" = us ]; }
wait_until "$CEILING" back_in_us || true
[ "$("$LAYOUT_TOOL")" = us ] || fail "the layout is $("$LAYOUT_TOOL") after copying"

# Paste a text from another program into the post.
printf 'Вставка из буфера.' | xclip -i -selection clipboard
wait_for_clipboard 'Вставка из буфера.'
key ctrl+Tab
key ctrl+End Return ctrl+v
sleep 0.3
import -window root "$3"
key Escape
status=0
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
[ "$status" = 0 ] || fail "Esc ended the program with status $status"

post=$'First sentence of the post. Second one! And a third?\r\nВставка из буфера.'
[ "$(utf16_file_text "$WORK/Text.txt")" = "$post" ] || fail "Text.txt holds «$(utf16_file_text "$WORK/Text.txt")»"
[ "$(utf16_file_text "$WORK/Arguments.txt")" = 'Nu-nu, ****, really. Sam takoi!' ] || fail "Arguments.txt"
[ "$(utf16_file_text "$WORK/Additions.txt")" = 'Bugaga.' ] || fail "Additions.txt"
[ "$(utf16_file_text "$WORK/HisName.txt")" = $'Vasya\r' ] || fail "HisName.txt"
[ "$(utf16_file_text "$WORK/Result.txt" | tr -d '\r')" = "$(printf '%s' "$reply" | tr -d '\r')" ] ||
    fail "Result.txt holds «$(utf16_file_text "$WORK/Result.txt")»"

# The next morning every text is back.
start_program
printf 'stale' | xclip -i -selection clipboard
wait_for_clipboard 'stale'
key Tab
copy_all
wait_for_clipboard "$post"
key ctrl+Tab ctrl+Tab ctrl+Tab
copy_all
wait_for_clipboard "$reply"
key Escape
wait "$PROGRAM_PID" || fail "the second run did not end normally"
PROGRAM_PID=
echo "1 passed, 0 failed"
