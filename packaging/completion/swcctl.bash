# bash completion for swcctl                               -*- shell-script -*-

_swcctl()
{
    local cur prev words cword split
    _init_completion -s -n : || return

    local commands="list info show headunits set reset backup restore report update diag j1850"
    local globals="--device --simulate --wait --wait= --json --verbose -v --help --version"

    case $prev in
        --device)
            case $cur in
                unix:*) COMPREPLY=($(compgen -f -- "${cur#unix:}"))
                        COMPREPLY=("${COMPREPLY[@]/#/unix:}") ;;
                hid:*) COMPREPLY=($(compgen -W "$(compgen -G '/dev/hidraw*')" -- "${cur#hid:}"))
                       COMPREPLY=("${COMPREPLY[@]/#/hid:}") ;;
                report:*) COMPREPLY=($(compgen -f -- "${cur#report:}"))
                          COMPREPLY=("${COMPREPLY[@]/#/report:}") ;;
                *) COMPREPLY=($(compgen -W "sim unix: hid: report:" -- "$cur"))
                   [[ ${COMPREPLY-} == *: ]] && compopt -o nospace ;;
            esac
            __ltrim_colon_completions "$cur"
            return
            ;;
        --out)
            _filedir
            return
            ;;
        --headunit)
            # Names with spaces ("Sony / Pioneer") are typed quoted; ids complete alone.
            COMPREPLY=($(compgen -W "$("${words[0]}" headunits 2>/dev/null | awk 'NR > 1 { print $2; if (NF == 3) print $3 }')" -- "$cur"))
            return
            ;;
        --seconds | --wait)
            return
            ;;
    esac
    $split && return

    # The command is the first word that is neither an option nor an option's value.
    local i command="" args=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --device | --seconds | --out | --headunit) ((i++)) ;;
            -*) ;;
            *) if [[ -z $command ]]; then command=${words[i]}; else ((args++)); fi ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$globals" -- "$cur"))
            [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options=""
    case $command in
        restore) options="--force --dry-run --repeat --headunit" ;;
        show | set | reset | backup) options="--headunit" ;;
        update) options="--no-keep-config" ;;
        diag) options="--watch --seconds --csv --out" ;;
        j1850) options="--seconds --out" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options $globals" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    case $command in
        backup | restore)
            ((args == 0)) && _filedir '@(swc.json)'
            ;;
        report)
            ((args == 0)) && _filedir '@(swc-report.json)'
            ;;
        update)
            ((args == 0)) && _filedir flsh
            ;;
        set)
            # ROW and FEATURE depend on the box; only the press is known here.
            ((args == 1)) && COMPREPLY=($(compgen -W "short long" -- "$cur"))
            ;;
    esac
} &&
    complete -F _swcctl swcctl

# ex: filetype=sh
