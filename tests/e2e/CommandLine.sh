#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The window's command line: --help and --version answer on standard output without a display
# and without touching the texts; any other argument, Qt's own options among them, is one line
# on standard error and status 2, and no window. Usage: CommandLine.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
write_utf16 "$WORK/Text.txt" 'Пост.'
before=$(stat -c %Y.%y "$WORK/Text.txt")
passed=0

# run EXPECTED-STATUS ARGUMENT...: runs the program with no display; sets OUT and ERR.
run()
{
    local expected=$1 status=0
    shift
    (cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY timeout "$CEILING" ./kolkomet "$@") \
        > "$WORK/out.log" 2> "$WORK/err.log" || status=$?
    [ "$status" = "$expected" ] || fail "$*: status $status: $(cat "$WORK/err.log")"
    OUT=$(cat "$WORK/out.log")
    ERR=$(cat "$WORK/err.log")
}

for option in --help -h; do
    run 0 "$option"
    [ "$(head -n 1 <<< "$OUT")" = 'Usage: kolkomet [OPTION]' ] || fail "$option printed «$OUT»"
    wide=$(LC_ALL=C.UTF-8 awk 'length($0) > 79' <<< "$OUT")
    [ -z "$wide" ] || fail "$option has lines wider than 79 columns: $wide"
    [ -z "$ERR" ] || fail "$option wrote to standard error: $ERR"
done
passed=$((passed + 1))

run 0 --version
[ "$OUT" = 'kolkomet 1.4' ] && [ -z "$ERR" ] || fail "--version printed «$OUT» «$ERR»"
passed=$((passed + 1))

for arguments in -reverse '-qwindowtitle Hacked' --nosuch file.txt '--help extra'; do
    # shellcheck disable=SC2086
    run 2 $arguments
    [ -z "$OUT" ] || fail "$arguments printed «$OUT»"
    [ "$(wc -l <<< "$ERR")" = 1 ] && [[ "$ERR" == 'kolkomet: unknown argument "'* ]] ||
        fail "$arguments: «$ERR»"
done
passed=$((passed + 1))

status=0
(cd "$WORK" && ./kolkomet --help > /dev/full 2> "$WORK/err.log") || status=$?
[ "$status" = 2 ] || fail "--help into a full device ended with $status"
[ "$(cat "$WORK/err.log")" = 'kolkomet: cannot write to standard output: No space left on device' ] ||
    fail "--help into a full device: $(cat "$WORK/err.log")"
passed=$((passed + 1))

# With a display, Qt's options take no effect either: no window, status 2.
(cd "$WORK" && exec timeout "$CEILING" ./kolkomet -qwindowtitle Hacked) > "$WORK/out.log" 2>&1 &
started=$!
# Until it ends, no window of its own may appear.
while kill -0 "$started" 2>/dev/null; do
    wait_for_window 'Hacked|Колкомёт' 0 && fail "a window appeared"
    sleep 0.1
done
status=0
wait "$started" || status=$?
[ "$status" = 2 ] || fail "-qwindowtitle with a display ended with $status"
[ "$(stat -c %Y.%y "$WORK/Text.txt")" = "$before" ] && [ "$(ls "$WORK" | grep -c '\.txt$')" = 1 ] ||
    fail "the texts were touched: $(ls -la "$WORK")"
passed=$((passed + 1))
echo "$passed passed, 0 failed"
