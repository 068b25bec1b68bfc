#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A new user's first start on a home with no room for the sample texts: the user is told once,
# in a box and on standard error; the end makes no empty file of a text that was never loaded
# or typed into, so the start after room was made copies the samples. Run as root: the small
# home is a tmpfs of a few pages. Usage: SmallHome.sh PROGRAM
source "$(dirname "$0")/lib.sh"

[ "$(id -u)" = 0 ] || { echo "skipped: needs root to mount a small home"; exit 77; }
setup "$1"
PREFIX=$WORK/prefix
mkdir -p "$PREFIX/bin" "$PREFIX/share/applications" "$PREFIX/share/kolkomet" "$WORK/data"
cp "$WORK/kolkomet" "$PREFIX/bin/kolkomet"
: > "$PREFIX/share/applications/kolkomet.desktop"
cp "$(dirname "$0")"/../../examples/{Text,Arguments,Additions,HisName}.txt "$PREFIX/share/kolkomet/"
mount -t tmpfs -o size=24k tmpfs "$WORK/data" || { echo "skipped: cannot mount a tmpfs"; exit 77; }
unmount() { umount -l "$WORK/data" 2>/dev/null || true; cleanup; }
trap unmount EXIT
DATA=$WORK/data/kolkomet
mkdir -p "$DATA"
# What is left of the home holds the lock and one small file.
head -c 16384 /dev/zero > "$WORK/data/filler"
passed=0

start_installed()
{
    "$PREFIX/bin/kolkomet" > "$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    wait_for_window '^Колкомёт 1\.4$' 60 || fail "the window did not appear: $(cat "$WORK/program.log")"
}
end_installed()
{
    stop_program TERM
}

start_installed
wait_for_window '^Колкомёт$' 60 || fail "no box says the samples were not copied: $(cat "$WORK/program.log")"
grep -q "^kolkomet: cannot copy the sample texts into $DATA/: No space left on device; a later start copies them$" \
    "$WORK/program.log" || fail "standard error: $(cat "$WORK/program.log")"
box=$(xdotool search --onlyvisible --name '^Колкомёт$' 2>/dev/null | head -n 1)
xdotool windowfocus --sync "$box" key Return
wait_for_no_window '^Колкомёт$' 30 || fail "the box stayed"
end_installed
for name in Text Arguments Additions Result HisName; do
    [ ! -e "$DATA/$name.txt" ] || fail "the end made $name.txt of a text never loaded or typed into"
done
passed=$((passed + 1))

# A start on a home still full says nothing more.
start_installed
sleep 1
! wait_for_window '^Колкомёт$' 0 || fail "a second box on a home still full"
end_installed
passed=$((passed + 1))

# With room, the next start brings the samples.
rm "$WORK/data/filler"
start_installed
end_installed
for name in Text Arguments Additions HisName; do
    cmp -s "$DATA/$name.txt" "$PREFIX/share/kolkomet/$name.txt" ||
        fail "the start with room did not copy the sample $name.txt: $(ls -la "$DATA")"
done
passed=$((passed + 1))
echo "$passed passed, 0 failed"
