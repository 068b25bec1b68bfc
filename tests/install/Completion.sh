#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The tool's completion, run by bash itself with bash-completion's helpers: file names with
# spaces stay whole, --opt=value completes the value, --folder offers folders only, and after
# -- nothing is offered. Usage: Completion.sh COMPLETION-FILE

source /usr/share/bash-completion/bash_completion
source "$1"

WORK=$(mktemp -d /tmp/kolkomet-completion-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
touch 'my file.txt' other.txt
mkdir 'my dir'
failed=0
passed=0

# offers LINE EXPECTED...: completes LINE at its end, the words split as readline splits them,
# and compares the offers, one per argument.
offers()
{
    local line=$1
    shift
    COMP_LINE=$line
    COMP_POINT=${#line}
    # Readline breaks words at spaces and at the characters of COMP_WORDBREAKS such as =.
    local spaced=${line//=/ = }
    read -r -a COMP_WORDS <<< "$spaced"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _kolkomet_cli kolkomet-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got expected
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
    expected=$( (($#)) && printf '%s\n' "$@" | LC_ALL=C sort || true)
    if [ "$got" = "$expected" ]; then
        passed=$((passed + 1))
    else
        echo "FAIL: «$line» offers «${got//$'\n'/|}», not «${expected//$'\n'/|}»" >&2
        failed=$((failed + 1))
    fi
}

offers 'kolkomet-cli --text my' 'my file.txt' 'my dir'
offers 'kolkomet-cli --text=my' 'my file.txt' 'my dir'
offers 'kolkomet-cli --output=o' other.txt
offers 'kolkomet-cli --folder my' 'my dir'
offers 'kolkomet-cli --folder=' 'my dir'
offers 'kolkomet-cli --encoding=utf-1' utf-16
offers 'kolkomet-cli --seed=' 
offers 'kolkomet-cli --bri' --brief-quotes --brief-answers
offers 'kolkomet-cli -- --bri'
offers 'kolkomet-cli -- '
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
