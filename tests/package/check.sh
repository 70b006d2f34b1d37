#!/usr/bin/env bash
# The packages as a user gets them: made from the normal build (scripts/package.sh),
# checked by lintian, installed with apt-get, tried, removed and purged; afterwards
# nothing of them may be left. Needs root (or sudo). Usage: check.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/tests/package
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_get() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -y -qq -o=Dpkg::Use-Pty=0 "$@"; }
fail() { echo "package check: $*" >&2; exit 1; }
step() { echo "package check: $*"; }

"$root/scripts/need-packages.sh" lintian appstream desktop-file-utils man-db bash-completion
"$root/scripts/package.sh" "${1:-$root/build}" >/dev/null
debs=("$root"/dist/swcctl_*.deb "$root"/dist/swc-config_*.deb)
[ ${#debs[@]} -eq 2 ] && [ -f "${debs[0]}" ] && [ -f "${debs[1]}" ] || fail "expected two packages in dist/"
version=$(dpkg-deb -f "${debs[0]}" Version)

step "lintian"
# Errors fail the check; the remaining warnings are listed for the record.
lintian --fail-on error "${debs[@]}" ||
  fail "lintian reports errors"

# Only what the packages install may differ, so their dependencies come in first.
depends=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Depends; done | tr ',' '\n' |
  sed -E 's/\(.*\)//; s/\|.*//; s/ //g' | grep -vxE 'swcctl|' | sort -u)
# shellcheck disable=SC2086
"$root/scripts/need-packages.sh" $depends
snapshot() {
  find /etc /opt /usr /var/lib -xdev \
    \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/ucf -o -path /var/lib/man-db \
       -o -name mimeinfo.cache -o -name icon-theme.cache -o -name '*.pyc' -o -name __pycache__ \) -prune \
    -o -print 2>/dev/null | sort
}
before=$(mktemp)
after=$(mktemp)
trap 'rm -f "$before" "$after"' EXIT
snapshot >"$before"

step "install"
for p in swcctl swc-config; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && fail "$p is installed already"
done
apt_get install --no-install-recommends "${debs[@]}" >/dev/null

step "programs"
[ "$(swcctl --version)" = "swcctl $version" ] || fail "swcctl --version: $(swcctl --version)"
[ "$(QT_QPA_PLATFORM=offscreen swc-config --version)" = "swc-config $version" ] ||
  fail "swc-config --version: $(QT_QPA_PLATFORM=offscreen swc-config --version)"
swcctl --simulate info >/dev/null || fail "swcctl --simulate info failed"

step "rule, menu entry, metainfo, manuals, completion"
[ -f /usr/lib/udev/rules.d/70-swc-interface.rules ] || fail "the udev rule is not in /usr/lib/udev/rules.d"
desktop-file-validate /usr/share/applications/swc-config.desktop || fail "desktop-file-validate"
[ -f /usr/share/icons/hicolor/scalable/apps/swc-config.svg ] || fail "no icon"
metainfo=$(dpkg -L swc-config | grep '^/usr/share/metainfo/.*\.metainfo\.xml$') || fail "no metainfo"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
for page in swcctl swc-config swc-emulator swc-pack; do
  man -w "$page" >/dev/null || fail "man -w $page finds nothing"
done
"$here/completion.sh" || fail "the installed bash completion"

step "remove and purge"
files=$(for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '$1 !~ /^d/ {print substr($6, 2)}')
apt_get remove swc-config swcctl >/dev/null
for f in $files; do
  [ ! -e "$f" ] || fail "$f is left after removal"
done
# A package without anything to purge is gone with the removal already.
for p in swc-config swcctl; do
  if dpkg-query -W "$p" >/dev/null 2>&1; then apt_get purge "$p" >/dev/null; fi
done
for p in swcctl swc-config; do
  [ -z "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -v 'not-installed')" ] || fail "$p is still known to dpkg"
done
snapshot >"$after"
diff "$before" "$after" >&2 || fail "the packages left the files above"
step "passed ($version)"
