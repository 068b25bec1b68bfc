#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# One copy per working folder, whatever path leads to it, and a lock no other user can take
# first. Run as root: the folder is reached again through a bind mount, and the user is
# ordinary while another one plants files where a lock could go. Usage: LockPlaces.sh PROGRAM
source "$(dirname "$0")/lib.sh"

[ "$(id -u)" = 0 ] || { echo "skipped: needs root for the bind mount and the second user"; exit 77; }
setup "$1"
write_utf16 "$WORK/Text.txt" 'Пост.'
chmod 755 "$WORK"
passed=0

# The same folder through a bind mount: the second start hands over, one window stays.
ALIAS=$(mktemp -d /tmp/kolkomet-alias-XXXXXX)
mount --bind "$WORK" "$ALIAS"
trap 'umount "$ALIAS" 2>/dev/null || true; rmdir "$ALIAS" || true; cleanup' EXIT
start_program
status=0
(cd "$ALIAS" && timeout "$CEILING" ./kolkomet) > "$WORK/second.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the copy through the bind mount ended with $status: $(cat "$WORK/second.log")"
windows=$(xdotool search --onlyvisible --name '^Колкомёт 1\.4$' | wc -l)
[ "$windows" = 1 ] || fail "$windows windows are open on one folder"
stop_program TERM
umount "$ALIAS"
passed=$((passed + 1))

# An ordinary user whose XDG_RUNTIME_DIR is another user's open folder, with the old
# predictable lock name taken in /tmp: the window comes up, its lock in a folder of its own.
me=61001 other=61002
home="$WORK/home"
mkdir -p "$home" "$WORK/shared-runtime"
chown "$me:$me" "$home" "$WORK"
chown "$other:$other" "$WORK/shared-runtime"
chmod 777 "$WORK/shared-runtime"
digest=$(printf '%s' "$WORK" | sha256sum | cut -c1-24)
setpriv --reuid=$other --regid=$other --clear-groups -- sh -c \
    "echo 1 > /tmp/kolkomet-$digest.lock; echo 1 > '$WORK/shared-runtime/planted'"
(cd "$WORK" && exec setpriv --reuid=$me --regid=$me --clear-groups -- \
    env HOME="$home" XDG_RUNTIME_DIR="$WORK/shared-runtime" ./kolkomet) > "$WORK/program.log" 2>&1 &
PROGRAM_PID=$!
wait_for_window '^Колкомёт 1\.4$' "$CEILING" || fail "the window did not come up: $(cat "$WORK/program.log")"
lock=$(find "$home/.cache/kolkomet" -name 'kolkomet-*.lock' 2>/dev/null | head -n 1)
[ -n "$lock" ] || fail "no lock in the user's own folder: $(ls -la "$WORK/shared-runtime")"
[ "$(stat -c %a "$home/.cache/kolkomet")" = 700 ] || fail "the lock's folder is open to others"
[ -z "$(find "$WORK/shared-runtime" -name 'kolkomet-*')" ] || fail "the other user's folder was used"
stop_program TERM
rm -f "/tmp/kolkomet-$digest.lock"
passed=$((passed + 1))

# A runtime folder of the user's own that takes no file, and a home that takes none either: the
# lock and its socket move into the working folder, with a line on standard error, and a
# second start still hands over.
mkdir "$WORK/full-runtime" "$WORK/read-only-home"
chown "$me:$me" "$WORK/full-runtime" "$WORK/read-only-home"
chmod 500 "$WORK/full-runtime" "$WORK/read-only-home"
as_me=(setpriv --reuid=$me --regid=$me --clear-groups -- env HOME="$WORK/read-only-home"
    XDG_RUNTIME_DIR="$WORK/full-runtime")
(cd "$WORK" && exec "${as_me[@]}" ./kolkomet) > "$WORK/program.log" 2>&1 &
PROGRAM_PID=$!
wait_for_window '^Колкомёт 1\.4$' "$CEILING" || fail "the window did not come up: $(cat "$WORK/program.log")"
grep -q "^kolkomet: cannot make the lock .*; using $WORK/.kolkomet.lock$" "$WORK/program.log" ||
    fail "no word of the lock's new place: $(cat "$WORK/program.log")"
status=0
(cd "$WORK" && exec timeout "$CEILING" "${as_me[@]}" ./kolkomet) > "$WORK/second.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the second start ended with $status: $(cat "$WORK/second.log")"
windows=$(xdotool search --onlyvisible --name '^Колкомёт 1\.4$' 2>/dev/null | wc -l)
[ "$windows" = 1 ] || fail "$windows windows are open on one folder"
stop_program TERM
passed=$((passed + 1))
echo "$passed passed, 0 failed"
