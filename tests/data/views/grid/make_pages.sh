#!/usr/bin/env bash
# Makes pages4.tif: four pages of one colour each (red, green, blue, yellow),
# 8, 10, 12 and 14 pixels wide and 6 high, LZW-compressed, with ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 8x6 xc:'#ff0000' -size 10x6 xc:'#00ff00' -size 12x6 xc:'#0000ff' -size 14x6 xc:'#ffff00' \
  -depth 8 -type TrueColor -compress lzw pages4.tif
