#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The manual pages as man shows them, at every other terminal width from 40 to 120 columns: a path,
# a file name, an option or a variable is never cut at a line end, so that what a reader copies
# from the page works. Usage: ManPages.sh PAGE...
set -euo pipefail
command -v man > /dev/null || { echo "skipped: no man (Debian's man-db) to show the pages"; exit 77; }

# The words of a rendered page, one a line, without the punctuation around them.
words()
{
    tr -s ' \t' '\n\n' | sed -E 's/^[("'\''[]+//; s/[])"'\'',;:.]+$//' | grep -v '^$' || true
}

# Words a reader may copy: paths, file names, options, variables, the programs' names.
literal()
{
    grep -E '[/$_~]|^-|\.[a-z]+$|^kolkomet' || true
}

cut=$(mktemp)
trap 'rm -f "$cut"' EXIT
status=0
for page in "$@"; do
    [ -s "$page" ] || { echo "FAIL: no page $page"; exit 1; }
    # Wide enough that no line is broken inside a word.
    mapfile -t literals < <(MANWIDTH=1000 man -l "$page" 2>/dev/null | words | literal | sort -u)
    [ "${#literals[@]}" -gt 5 ] || { echo "FAIL: $page shows almost no paths or options"; exit 1; }
    for width in $(seq 40 2 120); do
        shown=$(MANWIDTH=$width man -l "$page" 2>/dev/null)
        # The words of the page to copy that this width does not show whole.
        comm -23 <(printf '%s\n' "${literals[@]}") <(words <<< "$shown" | sort -u) > "$cut"
        while read -r word; do
            echo "FAIL: $(basename "$page") at $width columns cuts \"$word\":"
            { grep -n -F -e "${word:0:4}" <<< "$shown" || true; } | head -n 2 | sed "s/^/    /"
            status=1
        done < "$cut"
    done
done
[ "$status" = 0 ] && echo "The manual pages keep every path, option and variable whole at 40 to 120 columns."
exit "$status"
