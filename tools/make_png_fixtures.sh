#!/usr/bin/env bash
# Writes the PNG test fixtures with ImageMagick and vips (independent encoders) into
# tests/data/formats/png/, each with its pixels as ImageMagick decodes them:
# <name>.rgba16, 16-bit big-endian RGBA rows (the tests compare the high bytes).
# Run it again only to change the fixtures; they are committed.
set -euo pipefail
out="$(dirname "$0")/../tests/data/formats/png"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 13x7 picture with colour, grey steps and a graded alpha (odd sizes catch
# row padding and packed-bit edges).
python3 - "$tmp/src.pam" <<'PY'
import sys
w, h = 13, 7
rows = []
for y in range(h):
    for x in range(w):
        r = (x * 20) % 256
        g = (y * 40) % 256
        b = ((x + y) * 17) % 256
        a = 0 if (x == 0 and y == 0) else min(255, 40 * x + 10 * y)
        rows.append(bytes((r, g, b, a)))
with open(sys.argv[1], "wb") as f:
    f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h))
    f.write(b"".join(rows))
PY
src="$tmp/src.pam"
opaque=(-alpha off)
mk() { # name, then convert options before the output
  local name=$1
  shift
  convert "$src" -define png:exclude-chunks=date,time "$@" "${prefix:-}$out/$name.png"
  expect "$name"
}
expect() { convert "$out/$1.png" -endian MSB -depth 16 rgba:"$out/$1.rgba16"; }
# Low-depth palettes: ImageMagick writes every palette at 8 bits, so vips.
convert "$src" -alpha off "$tmp/opaque.ppm"
vp() { # name, source, then pngsave options
  local name=$1 from=$2
  shift 2
  vips pngsave "$from" "$out/$name.png" "$@"
  expect "$name"
}
for d in 1 2 4 8 16; do
  mk "gray$d" "${opaque[@]}" -colorspace gray -depth "$d" -define png:color-type=0 -define png:bit-depth="$d"
done
for d in 1 2 4; do
  vp "palette$d" "$tmp/opaque.ppm" --palette --bitdepth "$d"
done
prefix=png8: mk palette8 "${opaque[@]}" -colors 200 -type Palette
mk rgb8 "${opaque[@]}" -define png:color-type=2 -define png:bit-depth=8
mk rgb16 "${opaque[@]}" -depth 16 -define png:color-type=2 -define png:bit-depth=16
mk graya8 -colorspace gray -define png:color-type=4 -define png:bit-depth=8
mk graya16 -colorspace gray -depth 16 -define png:color-type=4 -define png:bit-depth=16
mk rgba8 -define png:color-type=6 -define png:bit-depth=8
mk rgba16 -depth 16 -define png:color-type=6 -define png:bit-depth=16
mk rgba8_interlaced -interlace PNG -define png:color-type=6 -define png:bit-depth=8
vp palette1_interlaced "$tmp/opaque.ppm" --palette --bitdepth 1 --interlace
mk gray8_interlaced "${opaque[@]}" -colorspace gray -interlace PNG -define png:color-type=0 -define png:bit-depth=8
# Palette with a transparency chunk: a few colours, the graded alpha cut to on/off.
prefix=png8: mk palette8_trns -channel A -threshold 50% +channel -colors 6
vp palette4_trns "$src" --palette --bitdepth 4
# Grey and RGB with a transparent colour (tRNS): pixel (0,0)'s colour.
mk gray8_trns "${opaque[@]}" -colorspace gray -transparent "gray(0)" -define png:color-type=0 -define png:bit-depth=8
mk rgb8_trns "${opaque[@]}" -transparent "rgb(0,0,0)" -define png:color-type=2 -define png:bit-depth=8
# 72 DPI as 2835 pixels per metre, and text chunks (Latin-1 and an empty one).
mk rgb8_phys "${opaque[@]}" -units PixelsPerCentimeter -density 28.35 -define png:color-type=2
# (ImageMagick writes UTF-8 into tEXt, which PNG defines as Latin-1, so the
# text chunks are put in by hand: tEXt in Latin-1, zTXt, and iTXt in UTF-8.)
mk rgb8_text "${opaque[@]}" -define png:color-type=2
python3 - "$out/rgb8_text.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
path = sys.argv[1]
png = open(path, "rb").read()
end = png.rindex(b"IEND") - 4
extra = (chunk(b"tEXt", b"Title\0Caf\xe9 hair") + chunk(b"tEXt", b"Author\0Ana")
         + chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"long " * 20))
         + chunk(b"iTXt", b"Stylist\0\0\0\0\0" + "Zo\u00eb \u2764".encode("utf-8")))
open(path, "wb").write(png[:end] + extra + png[end:])
PY
# A background chunk of an 8-bit file (written by another encoder).
mk rgb8_bkgd "${opaque[@]}" -background "rgb(10,20,200)" -define png:color-type=2 -define png:bit-depth=8
# One-bit files with a transparency chunk: grey with black transparent
# (ImageMagick), and a two-colour palette with a transparent entry (vips).
mk gray1_trns "${opaque[@]}" -colorspace gray -threshold 50% -transparent black -define png:color-type=0 \
  -define png:bit-depth=1
mk gray1_trns_interlaced "${opaque[@]}" -colorspace gray -threshold 50% -transparent black -interlace PNG \
  -define png:color-type=0 -define png:bit-depth=1
python3 - "$tmp/two.pam" <<'PY'
import sys
w, h = 13, 7
px = b"".join(bytes((200, 30, 40, 255)) if (x + y) % 3 else bytes((20, 90, 160, 0))
              for y in range(h) for x in range(w))
open(sys.argv[1], "wb").write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h) + px)
PY
convert "$tmp/two.pam" "$tmp/two.png"
vp palette1_trns "$tmp/two.png" --palette --bitdepth 1
