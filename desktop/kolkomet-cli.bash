# bash completion for kolkomet-cli
_kolkomet_cli()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --folder)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --text|--arguments|--additions|--output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --encoding)
            COMPREPLY=($(compgen -W 'utf-16 utf-8' -- "$cur"))
            return
            ;;
        --name|--mask|--seed|--count)
            return
            ;;
    esac
    COMPREPLY=($(compgen -W '--folder --text --arguments --additions --encoding --name
        --mask --no-highlight --answer-all --brief-quotes --brief-answers --seed --count
        -z --null --output -h --help --version --' -- "$cur"))
}
complete -o filenames -F _kolkomet_cli kolkomet-cli
