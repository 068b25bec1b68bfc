#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The installed program: `cmake --install` into a fresh prefix gives the expected files, the
# desktop entry and the metainfo pass their validators, the tool's usage, manual page and
# completion list the same options, and the installed window, run by an ordinary user, starts
# a new user with the sample texts and keeps that user's texts in the user's data folder.
# Usage: InstalledProgram.sh BUILD-FOLDER [PREFIX]  (with PREFIX, an installed copy is used;
# with KOLKOMET_USE_DISPLAY set, the display of $DISPLAY)
source "$(dirname "$0")/../e2e/lib.sh"

BUILD=$1
WORK=$(mktemp -d /tmp/kolkomet-install-XXXXXX)
trap cleanup EXIT
chmod 755 "$WORK"
passed=0

if [ -n "${2:-}" ]; then
    PREFIX=$2
else
    PREFIX=$WORK/prefix
    cmake --install "$BUILD" --prefix "$PREFIX" > "$WORK/install.log" ||
        fail "cmake --install failed: $(cat "$WORK/install.log")"
    expected='bin/kolkomet
bin/kolkomet-cli
share/applications/kolkomet.desktop
share/bash-completion/completions/kolkomet-cli
share/icons/hicolor/128x128/apps/kolkomet.png
share/icons/hicolor/16x16/apps/kolkomet.png
share/icons/hicolor/24x24/apps/kolkomet.png
share/icons/hicolor/256x256/apps/kolkomet.png
share/icons/hicolor/32x32/apps/kolkomet.png
share/icons/hicolor/48x48/apps/kolkomet.png
share/icons/hicolor/64x64/apps/kolkomet.png
share/kolkomet/Additions.txt
share/kolkomet/Arguments.txt
share/kolkomet/HisName.txt
share/kolkomet/Text.txt
share/man/man1/kolkomet-cli.1.gz
share/man/man1/kolkomet.1.gz
share/metainfo/io.github.kolkomet.metainfo.xml'
    actual=$(cd "$PREFIX" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [ "$actual" = "$expected" ] || fail "installed files differ: $(diff <(echo "$expected") <(echo "$actual"))"
    for size in 16 24 32 48 64 128 256; do
        [ "$(identify -format %wx%h "$PREFIX/share/icons/hicolor/${size}x$size/apps/kolkomet.png")" = "${size}x$size" ] ||
            fail "the ${size}x$size icon has another size"
    done
    # The small icons are the images drawn for their size, pixel for pixel.
    for size in 16 24; do
        difference=$(compare -metric AE "$PREFIX/share/icons/hicolor/${size}x$size/apps/kolkomet.png" \
            "$(dirname "$0")/../../ui/kolkomet-$size.xpm" null: 2>&1) || true
        [ "$difference" = 0 ] || fail "the ${size}x$size icon differs from its drawing in $difference pixels"
    done
    passed=$((passed + 1))
fi

desktop-file-validate "$PREFIX/share/applications/kolkomet.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$PREFIX/share/metainfo/io.github.kolkomet.metainfo.xml" > "$WORK/as.log" ||
    fail "appstreamcli validate: $(cat "$WORK/as.log")"
# Only what is true: no address that does not exist, one main window, who made it.
grep -qx 'X-GNOME-SingleWindow=true' "$PREFIX/share/applications/kolkomet.desktop" ||
    fail "the desktop entry does not say the program has one main window"
grep -q '<developer_name>Kolkomet developers</developer_name>' "$PREFIX/share/metainfo/io.github.kolkomet.metainfo.xml" ||
    fail "the metainfo names no developer"
! grep -q -e '<url' "$PREFIX/share/metainfo/io.github.kolkomet.metainfo.xml" || fail "the metainfo has a url"
grep -qx '  <project_license>GPL-3.0-or-later</project_license>' "$PREFIX/share/metainfo/io.github.kolkomet.metainfo.xml" ||
    fail "the metainfo does not name the program's licence"
# The package's copyright file (a plain install has none): machine-readable, the free licence,
# and no source address the project does not have.
copyright=$PREFIX/share/doc/kolkomet/copyright
if [ -e "$copyright" ]; then
    head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "the copyright file is not machine-readable"
    grep -qx 'License: GPL-3.0-or-later' "$copyright" || fail "the copyright file names another licence"
    ! grep -q -e '^Source:' -e 'https://github' "$copyright" || fail "the copyright file names a source"
fi
passed=$((passed + 1))

# The same options in the usage, the manual page and the completion.
options() { tr -s " \t,.;()[]|='\"" '\n' | grep -E -- '^(--?[a-z][a-z-]*|--)$' | LC_ALL=C sort -u; }
usage=$("$PREFIX/bin/kolkomet-cli" --help | options)
manual=$(zcat "$PREFIX/share/man/man1/kolkomet-cli.1.gz" | sed -n '/^\.SH OPTIONS/,/^\.SH EXIT/p' | sed 's/\\-/-/g; s/\\f[BIR]//g' | options)
completion=$(sed -n "/compgen -W '--folder/,/-- \"\$cur\"/p" "$PREFIX/share/bash-completion/completions/kolkomet-cli" | sed "s/-- \"\$cur\"//" | options)
[ "$usage" = "$manual" ] || fail "usage and manual page differ: $(diff <(echo "$usage") <(echo "$manual"))"
[ "$usage" = "$completion" ] || fail "usage and completion differ: $(diff <(echo "$usage") <(echo "$completion"))"
passed=$((passed + 1))

# The installed window as an ordinary user, whose home is a fresh folder.
as_user=()
if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
HOME_DIR=$WORK/home
mkdir -p "$HOME_DIR"
[ "$(id -u)" = 0 ] && chown nobody:nogroup "$HOME_DIR"
# Under xvfb-run (the package's own test), its display; otherwise one of the test's own.
if [ -z "${KOLKOMET_USE_DISPLAY:-}" ]; then
    start_x_server
fi
run_installed()
{
    env -i HOME="$HOME_DIR" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin LANG=C.UTF-8 \
        "${as_user[@]}" "$PREFIX/bin/kolkomet" > "$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    wait_for_program_window
}
quit_installed()
{
    xdotool key Escape
    local status=0
    wait "$PROGRAM_PID" || status=$?
    PROGRAM_PID=
    [ "$status" = 0 ] || fail "the installed program ended with $status: $(cat "$WORK/program.log")"
}
# The first start: the samples are there, and F9 answers the sample post at once.
texts=$HOME_DIR/.local/share/kolkomet
run_installed
xdotool key F9
sleep 0.3
quit_installed
for name in Text Arguments Additions HisName; do
    cmp -s "$texts/$name.txt" "$PREFIX/share/kolkomet/$name.txt" ||
        fail "the first start did not put the sample $name.txt in place: $(ls -la "$texts" 2>&1)"
done
case "$(utf16_file_text "$texts/Result.txt")" in
    *'[quote=Вася]'*) ;;
    *) fail "F9 on the first start gave «$(utf16_file_text "$texts/Result.txt")»" ;;
esac
passed=$((passed + 1))

run_installed
xdotool key Tab ctrl+a
xdotool type --delay 20 'Installed and typed.'
sleep 0.3
quit_installed
[ "$(utf16_file_text "$texts/Text.txt")" = 'Installed and typed.' ] ||
    fail "the text is not in the user's data folder: $(ls -la "$texts" 2>&1)"
[ "$(stat -c %a "$texts")" = 700 ] || fail "the data folder has mode $(stat -c %a "$texts")"
[ ! -e "$PREFIX/bin/Text.txt" ] || fail "the installed program wrote beside itself"
run_installed
quit_installed
[ "$(utf16_file_text "$texts/Text.txt")" = 'Installed and typed.' ] || fail "the text did not come back"
passed=$((passed + 1))
echo "$passed passed, 0 failed"
