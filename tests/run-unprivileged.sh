#!/bin/sh
# Runs a test as an ordinary user, so that permission bits apply even when the tests run as root.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
fi
exec "$@"
