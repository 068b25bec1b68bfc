#!/bin/sh
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs a test as an ordinary user, so that permission bits apply even when the tests run as
# root. Where that user cannot reach the test (a build inside root's home), it runs as is.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    as_nobody="setpriv --reuid=nobody --regid=nogroup --clear-groups --"
    if $as_nobody test -x "$1"; then
        exec $as_nobody "$@"
    fi
fi
exec "$@"
