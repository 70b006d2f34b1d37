#!/usr/bin/env bash
# Prints, one a line, what bash completion offers for a command line whose last word is
# being typed: complete.sh [--file COMPLETION] swcctl restore ''
# Without --file, bash-completion loads swcctl's completion from where it is installed.
set -uo pipefail
file=
if [ "${1:-}" = --file ]; then
  file=$2
  shift 2
fi
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || exit 1
if [ -n "$file" ]; then
  # shellcheck disable=SC1090
  source "$file" || exit 1
else
  __load_completion "$1" || exit 1
fi
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
registration=$(complete -p "$1") || exit 1
function=${registration#*-F }
function=${function%% *}
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
