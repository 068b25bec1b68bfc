# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Clean Debian 12 systems in folders, for what must work on a fresh machine: the package's
# build with only build-essential and its Build-Depends, autopkgtest, and the README's test
# command. One system is made with debootstrap and copied for each use; every command runs in
# a mount and process namespace of its own, so its mounts and its strays end with it.
# shellcheck shell=bash

# The archive this machine's apt reads, so that the clean system uses the same one.
debian_mirror()
{
    local uri
    uri=$(grep -h -o -E '^(URIs:|deb)[[:space:]]+[a-z]+://[^[:space:]]+' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
        2>/dev/null | grep -v -e security -e updates | head -n 1 | awk '{print $2}')
    echo "${uri:-http://deb.debian.org/debian}"
}

# make_clean_system DIR: a minimal Debian 12 with build-essential, apt reading this machine's
# archives, and no service started by a package's install.
make_clean_system()
{
    local dir=$1
    ensure_packages debootstrap
    rm -rf "$dir"
    mkdir -p "$dir"
    debootstrap --variant=buildd bookworm "$dir" "$(debian_mirror)" > "$dir.log" 2>&1 ||
        { tail -n 30 "$dir.log" >&2; return 1; }
    rm -f "$dir/etc/apt/sources.list"
    cp /etc/apt/sources.list.d/*.sources "$dir/etc/apt/sources.list.d/" 2>/dev/null ||
        echo "deb $(debian_mirror) bookworm main" > "$dir/etc/apt/sources.list"
    printf '#!/bin/sh\nexit 101\n' > "$dir/usr/sbin/policy-rc.d"
    chmod 755 "$dir/usr/sbin/policy-rc.d"
    in_system "$dir" apt-get update -q > /dev/null
}

# copy_system FROM TO
copy_system()
{
    rm -rf "$2"
    cp -a --reflink=auto "$1" "$2"
}

# in_system DIR COMMAND...: runs COMMAND as root inside DIR, with /proc, /sys, /dev, /run and
# /dev/shm of its own; the namespaces end with it, and with them every process it left.
in_system()
{
    local dir=$1
    shift
    unshare --mount --pid --fork --kill-child -- bash -c '
        set -e
        dir=$1
        shift
        mount --make-rprivate /
        mount -t proc proc "$dir/proc"
        mount -t sysfs sysfs "$dir/sys"
        mount --rbind /dev "$dir/dev"
        mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm"
        mount -t tmpfs -o mode=755 tmpfs "$dir/run"
        cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
        exec chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
            LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive "$@"' bash "$dir" "$@"
}

# copy_checkout DIR PATH [OWNER]: the checkout's files (tracked and new, less what git ignores)
# at PATH inside DIR.
copy_checkout()
{
    local dir=$1 path=$2 owner=${3:-root}
    mkdir -p "$dir$path"
    git -C "$ROOT" ls-files -z --cached --others --exclude-standard |
        (cd "$ROOT" && tar --null -T - -cf -) | tar -C "$dir$path" -xf -
    # git keeps the executable bits only; the rest follows the umask of the clone.
    in_system "$dir" chown -R "$owner:" "$path"
}

# clone_commit DIR PATH [OWNER]: a clone of the checkout's commit (HEAD) at PATH inside DIR:
# what is committed, and nothing else.
clone_commit()
{
    local dir=$1 path=$2 owner=${3:-root}
    mkdir -p "$(dirname "$dir$path")"
    git clone -q --no-hardlinks "$ROOT" "$dir$path"
    in_system "$dir" chown -R "$owner:" "$path"
}
