# Shared by the scripts: the Debian packages the project needs, and the build.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the build, the program and the tests need, by Debian package name.
PACKAGES=(
    g++ cmake ninja-build
    libgtest-dev libbenchmark-dev
    qt6-base-dev libx11-dev libxtst-dev fonts-wine qt6-translations-l10n
    xvfb xauth xdotool xclip imagemagick x11-xkb-utils
    desktop-file-utils appstream
)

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
    echo "Installing ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}

# build DIR [CMAKE OPTION...]: configures (once) and builds what changed.
build()
{
    local dir=$1
    shift
    local options=("$@")
    [ "${CI:-}" = true ] && options+=(-DKOLKOMET_WERROR=ON)
    cmake -S "$ROOT" -B "$dir" -G Ninja "${options[@]}" >/dev/null
    cmake --build "$dir"
}
