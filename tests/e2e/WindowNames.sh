#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# What window managers read: WM_CLASS "kolkomet", "Kolkomet" in plain ASCII, the caption in
# WM_NAME right in every locale, also once it changes and on a message box, and the icon in
# every size.
# Usage: WindowNames.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
passed=0
# property WINDOW NAME: the property as xprop shows it in a UTF-8 locale.
property() { LC_ALL=C.UTF-8 xprop -id "$1" "$2"; }
# text_name WINDOW: WM_NAME's text when it is Compound Text or UTF-8, as xprop reads them.
text_name() { property "$1" WM_NAME | sed -n -E 's/^WM_NAME\((COMPOUND_TEXT|UTF8_STRING)\) = "(.*)"$/\2/p'; }

for locale in C C.UTF-8; do
    rm -rf "$WORK"/*.txt
    mkdir "$WORK/Text.txt" # its text cannot be saved, so the caption says so
    (cd "$WORK" && LANG=$locale LC_ALL=$locale exec ./kolkomet) > "$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    wait_for_program_window
    [ "$(property "$WINDOW" WM_CLASS)" = 'WM_CLASS(STRING) = "kolkomet", "Kolkomet"' ] ||
        fail "$locale: $(property "$WINDOW" WM_CLASS)"
    [ "$(text_name "$WINDOW")" = 'Колкомёт 1.4' ] ||
        fail "$locale: $(property "$WINDOW" WM_NAME)"
    # Every size of the icon an X request can carry (256 × 256 is one word too many).
    icons=$(xprop -id "$WINDOW" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    [ "$icons" = 'Icon (16 x 16) Icon (24 x 24) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) Icon (128 x 128) ' ] ||
        fail "$locale: the window's icons: $icons"
    xdotool key Tab
    xdotool type x
    wait_for_window 'не сохранено' "$CEILING" || fail "$locale: the caption did not change: $(property "$WINDOW" WM_NAME)"
    [ "$(text_name "$WINDOW")" = 'Колкомёт 1.4 — не сохранено: Текст для критики' ] ||
        fail "$locale: after the change, $(property "$WINDOW" WM_NAME)"
    xdotool key ctrl+a Delete F9
    wait_for_window '^Колкомёт$' "$CEILING" || fail "$locale: no message box"
    box=$(xdotool search --onlyvisible --name '^Колкомёт$' | head -n 1)
    [ "$(text_name "$box")" = 'Колкомёт' ] ||
        fail "$locale: the message box's $(property "$box" WM_NAME)"
    kill -9 "$PROGRAM_PID"
    wait "$PROGRAM_PID" 2>/dev/null || true
    PROGRAM_PID=
    rmdir "$WORK/Text.txt"
    passed=$((passed + 1))
done
echo "$passed passed, 0 failed"
