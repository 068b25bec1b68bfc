#!/bin/sh
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs a test as an ordinary user, so that permission bits apply even when the tests run as
# root. Where that user cannot reach the test (a build inside root's home), a copy of it in a
# temporary folder runs; where no ordinary user can be had, the test is skipped (status 77).
if [ "$(id -u)" != 0 ]; then
    exec "$@"
fi
command -v setpriv >/dev/null || { echo "skipped: no setpriv to become an ordinary user"; exit 77; }
as_nobody="setpriv --reuid=nobody --regid=nogroup --clear-groups --"
program=$1
shift
if ! $as_nobody test -x "$program"; then
    copy=$(mktemp -d /tmp/kolkomet-unprivileged-XXXXXX)
    trap 'rm -rf "$copy"' EXIT
    chmod 755 "$copy"
    cp "$program" "$copy/"
    program=$copy/$(basename "$program")
fi
$as_nobody test -x "$program" || { echo "skipped: the user nobody cannot run $program"; exit 77; }
$as_nobody "$program" "$@"
