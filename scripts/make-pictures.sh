#!/usr/bin/env bash
# Draws the pictures of the "About" page (needs ImageMagick). The results are committed,
# so a build never needs this script; run it again only to change the pictures.
set -euo pipefail
out=$(cd "$(dirname "$0")/.." && pwd)/resources
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Background 974x660: a graphite gradient with a faint steering wheel on the right.
convert -size 974x660 gradient:'#4a4e55'-'#1c1e22' \
  \( -size 974x660 xc:none -fill none -stroke '#ffffff14' -strokewidth 26 \
     -draw 'circle 800,250 800,80' \
     -strokewidth 22 -draw 'line 630,250 970,250' -draw 'line 800,250 800,420' \
     -fill '#ffffff10' -stroke none -draw 'circle 800,250 800,205' \) -composite \
  -fill '#d8dadd' -font DejaVu-Sans-Bold -pointsize 30 -annotate +24+58 'SWC Configuration' \
  -fill '#9aa0a8' -font DejaVu-Sans -pointsize 14 \
  -annotate +26+88 'Steering-wheel control interface: set-up, diagnostics and software update' \
  -fill none -stroke '#6f757e' -strokewidth 1 -draw 'line 24,108 560,108' \
  "$out/about-background.png"

# Searching animation 100x100: twelve dots around a ring, the bright one going round.
frames=()
for i in $(seq 0 11); do
  args=()
  for d in $(seq 0 11); do
    age=$(( (i - d + 12) % 12 ))
    shade=$(( 230 - age * 16 ))
    (( shade < 70 )) && shade=70
    x=$(awk -v d="$d" 'BEGIN { printf "%.1f", 50 + 36 * sin(d * 3.14159265 / 6) }')
    y=$(awk -v d="$d" 'BEGIN { printf "%.1f", 50 - 36 * cos(d * 3.14159265 / 6) }')
    r=$(awk -v a="$age" 'BEGIN { printf "%.1f", (a < 3 ? 7.5 - a : 5) }')
    args+=(-fill "rgb($((shade - 40)),$((shade - 10)),$shade)" -draw "circle $x,$y $x,$(awk -v y="$y" -v r="$r" 'BEGIN { print y + r }')")
  done
  convert -size 100x100 xc:none "${args[@]}" -channel A -threshold 50% +channel "$tmp/f$i.png"
  frames+=("$tmp/f$i.png")
done
convert -dispose background -delay 8 -loop 0 "${frames[@]}" "$out/searching.gif"
echo "wrote $out/about-background.png and $out/searching.gif"
