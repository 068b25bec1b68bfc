# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Shared by the scripts: the Debian packages the project needs, and the build.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the build, the program and the tests need, by Debian package name.
PACKAGES=(
    g++ cmake ninja-build
    libgtest-dev libbenchmark-dev
    qt6-base-dev libx11-dev libxtst-dev fonts-wine qt6-translations-l10n adwaita-qt6
    xvfb xauth xdotool xclip x11-utils imagemagick x11-xkb-utils
    desktop-file-utils appstream bash-completion man-db
)

# Runs a command as root: directly when root, through sudo otherwise.
as_root()
{
    if [ "$(id -u)" = 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Installs the packages that dpkg does not list as installed; a second run installs nothing.
ensure_packages()
{
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" != 0 ] && ! command -v sudo >/dev/null; then
        echo "These Debian packages are missing, and without sudo they cannot be installed from" >&2
        echo "here; as root, run:  apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]} (with sudo when not root)"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}

# build DIR [CMAKE OPTION...]: configures (once) and builds what changed; with BUILD_TARGETS
# set, only those targets.
build()
{
    local dir=$1
    shift
    local options=("$@")
    [ "${CI:-}" = true ] && options+=(-DKOLKOMET_WERROR=ON)
    cmake -S "$ROOT" -B "$dir" -G Ninja "${options[@]}" >/dev/null
    if [ -n "${BUILD_TARGETS:-}" ]; then
        # shellcheck disable=SC2086
        cmake --build "$dir" --target $BUILD_TARGETS
    else
        cmake --build "$dir"
    fi
}
