#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A burst of thousands of SIGTERMs, as `while kill PID; do :; done` sends, ends the program
# normally with the typed text saved. Usage: SignalBurst.sh PROGRAM
source "$(dirname "$0")/lib.sh"

setup "$1"
# A long post keeps the program busy on its way out while the signals go on coming.
post=$(awk 'BEGIN { for (i = 0; i < 100000; i++) print "Очень длинный пост, строка за строкой, чтобы выход занял время." }')
write_utf16 "$WORK/Text.txt" "$post"
start_program
xdotool key Tab ctrl+End
xdotool type --delay 20 ' Typed.'
sleep 0.3
# Four senders, each until the program is gone.
senders=()
for _ in 1 2 3 4; do
    (n=0; while kill -TERM "$PROGRAM_PID" 2>/dev/null; do n=$((n + 1)); done; echo "$n") \
        > "$WORK/sent.$_" &
    senders+=($!)
done
if ! timeout "$CEILING" tail --pid="$PROGRAM_PID" -f /dev/null; then
    kill -9 "$PROGRAM_PID" "${senders[@]}"
    fail "the program hangs under the burst of signals"
fi
wait "${senders[@]}"
sent=$(($(cat "$WORK"/sent.* | paste -sd+)))
status=0
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
[ "$status" = 0 ] || fail "the program ended with status $status: $(cat "$WORK/program.log")"
[ "$sent" -ge 3000 ] || echo "note: the program ended after $sent signals"
[ "$(utf16_file_text "$WORK/Text.txt" | tail -n 1)" = 'Очень длинный пост, строка за строкой, чтобы выход занял время. Typed.' ] ||
    fail "Text.txt ends with «$(utf16_file_text "$WORK/Text.txt" | tail -n 1)» after $sent signals"
echo "1 passed, 0 failed ($sent signals)"
