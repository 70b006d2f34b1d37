#!/usr/bin/env bash
# swcctl's bash completion offers the commands, the options of each, and only files of
# the right kind: completion.sh [--file COMPLETION]  (default: the installed one)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ -r /usr/share/bash-completion/bash_completion ] || { echo "bash-completion is not installed"; exit 77; }
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch car.swc.json box.swc-report.json firmware.flsh notes.txt && mkdir saved

# A command line (its last word is being typed) and the exact offer, sorted.
cases=(
  "swcctl ''|backup diag headunits info j1850 list report reset restore set show update"
  "swcctl --json r|report reset restore"
  "swcctl --device ''|hid: report: sim unix:"
  "swcctl restore ''|car.swc.json saved"
  "swcctl --wait restore --force ''|car.swc.json saved"
  "swcctl backup ''|car.swc.json saved"
  "swcctl update ''|firmware.flsh saved"
  "swcctl report ''|box.swc-report.json saved"
  "swcctl set 'Track up' ''|long short"
  "swcctl restore --d|--device --dry-run"
  "swcctl update --no|--no-keep-config"
  "swcctl diag --w|--wait --wait= --watch"
  "swcctl diag --watch --c|--csv"
  "swcctl diag --csv --o|--out"
  "swcctl diag --watch --csv --out ''|box.swc-report.json car.swc.json firmware.flsh notes.txt saved"
  "swcctl j1850 --s|--seconds --simulate"
  "swcctl restore car.swc.json ''|"
  "swcctl show --h|--headunit --help"
  "swcctl set --headunit 110 'Track up' ''|long short"
)
for c in "${cases[@]}"; do
  line=${c%%|*}
  want=${c#*|}
  got=$(eval "\"$here/complete.sh\" $* $line" | sort | tr '\n' ' ' | sed 's/ *$//')
  if [ "$got" != "$want" ]; then
    echo "'$line' offers '$got', expected '$want'" >&2
    status=1
  fi
done
exit $status
