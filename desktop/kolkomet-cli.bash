# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# bash completion for kolkomet-cli
_kolkomet_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    # After --, every word is an argument, and the tool takes none.
    local i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && return
    done

    case $prev in
        --folder)
            _filedir -d
            return
            ;;
        --text | --arguments | --additions | --output)
            _filedir
            return
            ;;
        --encoding)
            COMPREPLY=($(compgen -W 'utf-16 utf-8' -- "$cur"))
            return
            ;;
        --name | --mask | --seed | --count)
            return
            ;;
    esac
    # An option's value after = that none of the above knows.
    $split && return

    COMPREPLY=($(compgen -W '--folder --text --arguments --additions --encoding --name
        --mask --no-highlight --answer-all --brief-quotes --brief-answers --seed --count
        -z --null --output -h --help --version --' -- "$cur"))
}
complete -F _kolkomet_cli kolkomet-cli
