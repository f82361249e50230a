#!/usr/bin/env bash
# Writes the any-map and WBMP fixtures of this folder with netpbm (11.01) and
# ImageMagick's convert (6.9.11), and each file's pixels as netpbm decodes
# them: X.<ext> gets X.ppm beside it (8-bit samples, maxval 255, through
# pnmdepth and ppmtoppm; WBMP through wbmptopbm). Run from this folder; the
# files are committed, so the tests need neither tool.
set -euo pipefail
cd "$(dirname "$0")"

# A picture with a red box, a blue diagonal, a grey ramp and more than 16
# colours; odd width so that 1-bit rows end inside a byte.
convert -size 21x13 xc:white +antialias -fill red -draw "rectangle 2,2 9,7" -fill blue -draw "line 0,12 20,0" \
  -fill '#00a000' -draw "point 15,3" -fill yellow -draw "point 17,3" \
  \( -size 20x1 gradient:black-white \) -geometry +1+10 -composite -depth 8 picture.png
pngtopam picture.png > p6.ppm
pnmtoplainpnm p6.ppm > p3.ppm
ppmtopgm p6.ppm > p5.pgm
pnmtoplainpnm p5.pgm > p2.pgm
pgmtopbm -threshold p5.pgm > p4.pbm
pnmtoplainpnm p4.pbm > p1.pbm
pnmdepth 65535 p6.ppm > p6_16.ppm
pnmdepth 65535 p5.pgm > p5_16.pgm
pnmdepth 15 p6.ppm > p6_15.ppm
pnmdepth 15 p5.pgm > p5_15.pgm
pnmdepth 1000 p5.pgm > p5_1000.pgm
# ImageMagick's any-maps.
convert picture.png -depth 8 im_p6.ppm
convert picture.png -depth 16 im_p6_16.ppm
convert picture.png -colorspace Gray -compress None im_p2.pgm
# WBMP from both tools, and a 300-pixel-wide one (its width takes two bytes
# of the header's base-128 integer, above the 255 of the low byte).
convert picture.png -threshold 50% im.wbmp
pbmtowbmp p4.pbm > nb.wbmp
convert -size 300x7 xc:white -fill black -draw "rectangle 10,1 289,5" -fill white -draw "point 150,3" wide.pbm
pbmtowbmp wide.pbm > wide.wbmp
rm wide.pbm

for f in *.ppm *.pgm *.pbm; do
  case "$f" in *.ref.ppm) continue ;; esac
  pnmdepth 255 "$f" | ppmtoppm > "${f%.*}.${f##*.}.ref.ppm"
done
for f in *.wbmp; do wbmptopbm "$f" | pnmdepth 255 | ppmtoppm > "$f.ref.ppm"; done
rm -f picture.png
