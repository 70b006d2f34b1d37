#!/usr/bin/env bash
# A manual page names every command and long option its program's --help shows, and
# man renders it without a warning: manuals.sh PROGRAM PAGE.1
set -uo pipefail
program=$1
page=$2
status=0
fail() { echo "$(basename "$page"): $*" >&2; status=1; }

help=$(QT_QPA_PLATFORM=offscreen "$program" --help 2>&1)
# swcctl's commands (CLI11 lists them under SUBCOMMANDS), each with its own --help.
commands=$(sed -n '/^SUBCOMMANDS:/,/^$/p' <<<"$help" | awk 'NF && !/:$/ {print $1}')
for command in $commands; do
  help+=$'\n'$("$program" "$command" --help 2>&1)
done

text=$(sed 's/\\-/-/g' "$page")
for word in $commands $(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u); do
  grep -qE -- "(^|[^a-z-])$word([^a-z-]|$)" <<<"$text" || fail "does not mention $word"
done

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"
exit $status
