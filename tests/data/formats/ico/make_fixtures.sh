#!/usr/bin/env bash
# Writes the icon and cursor fixtures of this folder with icotool (icoutils
# 0.32) from pictures drawn by ImageMagick's convert (6.9.11), and each
# bitmap entry's pixels as icotool decodes them: X.ico entry n gets X-n.pam (RGBA,
# icotool -x, then convert to PAM). Run from this folder; the files are
# committed, so the tests need neither tool.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Pictures: graded alpha (32 bits), few colours with on/off transparency
# (8 and 4 bits, odd widths), black and white with transparency (1 bit, black
# under the transparent pixels), an opaque one (24 bits) and a 256 x 256 one.
convert -size 16x16 gradient:yellow-blue \( -size 16x16 gradient:white-black -rotate 90 \) -alpha off \
  -compose CopyOpacity -composite "$tmp/a32.png"
convert -size 7x5 xc:red -fill blue -draw "point 1,1" -fill '#00c000' -draw "line 0,4 6,0" \
  -fill none -draw "color 6,4 point" -alpha set -fill '#00000000' -draw "color 0,0 point" -draw "point 3,2" \
  "$tmp/p8.png"
convert -size 13x11 xc:white -fill navy -draw "rectangle 2,2 8,6" -fill orange -draw "point 12,10" \
  -alpha set -fill '#00000000' -draw "rectangle 10,0 12,3" "$tmp/p4.png"
convert -size 9x8 pattern:checkerboard -scale 9x8! -monochrome -alpha set -fill '#00000000' \
  -draw "rectangle 0,0 2,2" "$tmp/p1.png"
convert -size 24x20 gradient:green-purple "$tmp/o24.png"
# Two colours that are not black and white (a 1-bit entry with a colour
# table; icotool writes no transparency at 1 bit but black and white).
convert -size 9x8 xc:orange -fill navy -draw "rectangle 3,2 7,6" -draw "point 8,0" "$tmp/c1.png"
convert -size 256x256 xc:none -fill '#ff000080' -draw "circle 128,128 128,40" -depth 8 "$tmp/big.png"

icotool -c -o multi.ico -b 32 "$tmp/a32.png" -b 8 "$tmp/p8.png" -b 4 "$tmp/p4.png" -r "$tmp/big.png"
icotool -c -o mono.ico -b 1 "$tmp/p1.png"
icotool -c -o opaque24.ico -b 24 "$tmp/o24.png"
icotool -c -o colour1.ico -b 1 "$tmp/c1.png"
icotool -c --cursor -X 5 -Y 7 -o pointer.cur -b 32 "$tmp/a32.png" -b 8 "$tmp/p8.png"

for f in multi.ico mono.ico opaque24.ico colour1.ico pointer.cur; do
  icotool -x -o "$tmp" "$f"
  n=0
  for png in $(ls "$tmp"/"${f%.*}"_*.png | sort -t_ -k2 -n); do
    convert "$png" -depth 8 -type TrueColorAlpha "${f%.*}-$n.pam"
    n=$((n + 1))
  done
done
# The 256 x 256 PNG entry is checked by a few pixels (a half-transparent red
# disc on a transparent ground), not by a reference file.
rm -f multi-3.pam
