# bash completion for kelvorftp-cli
_kelvorftp_cli()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
    -o|--output|--tls-ca)
        # one reply per line, so that names with blanks stay whole
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
        return
        ;;
    --glyphs)
        COMPREPLY=($(compgen -W "wide narrow ascii" -- "$cur"))
        return
        ;;
    --encoding)
        COMPREPLY=($(compgen -W "cp932 utf-8" -- "$cur"))
        return
        ;;
    --server-encoding)
        COMPREPLY=($(compgen -W "auto utf-8 cp932 euc-jp latin1" -- "$cur"))
        return
        ;;
    --connections)
        COMPREPLY=($(compgen -W "1 2 4 8 16 32 64" -- "$cur"))
        return
        ;;
    --max-depth)
        COMPREPLY=($(compgen -W "1 2 3 4 5" -- "$cur"))
        return
        ;;
    --pattern|--exclude)
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-o --output --open --list -0 --print0 --json --glyphs
            --no-files --dirs --no-dirs --file-dates --dir-dates --sizes --no-sort --pattern
            --max-depth -a --all --exclude --dirsfirst -H --human-readable --noreport
            --encoding --crlf --lf --active --passive --server-encoding --server-time-zone --connections --no-fast-paths --tls --no-tls --tls-ca --insecure -q --quiet
            -h --help --version" -- "$cur"))
    elif [[ -z $cur ]]; then
        COMPREPLY=(ftp:// ftpes:// ftps://)
        compopt -o nospace 2>/dev/null
    fi
}
complete -F _kelvorftp_cli kelvorftp-cli
