#!/usr/bin/env bash
# Writes the JPEG test fixtures with libjpeg-turbo's cjpeg and ImageMagick
# (independent encoders) into tests/data/formats/jpeg/, each with djpeg's own
# decode (same library version) as .ppm / .pgm for exact comparison.
# Run it again only to change the fixtures; they are committed.
set -euo pipefail
out="$(dirname "$0")/../tests/data/formats/jpeg"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 61x37 picture (sizes that are not multiples of the 8 and 16 pixel blocks).
python3 - "$tmp/src.ppm" <<'PY'
import sys
w, h = 61, 37
px = bytearray()
for y in range(h):
    for x in range(w):
        px += bytes(((x * 4) % 256, (y * 7) % 256, ((x * y) // 3) % 256))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
PY
src="$tmp/src.ppm"
cjpeg -quality 90 "$src" > "$out/baseline.jpg"
cjpeg -quality 85 -progressive -optimize -sample 2x1 "$src" > "$out/progressive.jpg"
cjpeg -quality 90 -grayscale "$src" > "$out/grey.jpg"
cjpeg -quality 90 -rgb "$src" > "$out/rgb.jpg"
convert "$src" -colorspace CMYK -quality 90 "$out/cmyk.jpg"
convert "$out/cmyk.jpg" -depth 8 cmyk:"$out/cmyk.cmyk"

# djpeg's decodes: full size and scaled, the two DCT methods.
djpeg -dct int -pnm "$out/baseline.jpg" > "$out/baseline.ppm"
for s in 2 4 8; do djpeg -dct int -scale 1/$s -pnm "$out/baseline.jpg" > "$out/baseline_1_$s.ppm"; done
djpeg -dct fast -pnm "$out/baseline.jpg" > "$out/baseline_fast.ppm"
djpeg -dct int -pnm "$out/progressive.jpg" > "$out/progressive.ppm"
djpeg -dct int -scale 1/8 -pnm "$out/progressive.jpg" > "$out/progressive_1_8.ppm"
djpeg -dct int -pnm "$out/grey.jpg" > "$out/grey.pgm"
djpeg -dct int -pnm "$out/rgb.jpg" > "$out/rgb.ppm"

# Marker variants made from the baseline file by hand: JFIF density of 118
# dots per centimetre, a second APP0 and a comment, an ICC profile in three
# APP2 chunks stored out of order (2, 1, 3), and 100 and 150 bytes of other
# data before the image.
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
base = open(out + "/baseline.jpg", "rb").read()
assert base[2:4] == b"\xff\xe0"
app0_len = struct.unpack(">H", base[4:6])[0]
head, app0, rest = base[:2], base[2:4 + app0_len], base[4 + app0_len:]
def seg(code, payload):
    return b"\xff" + bytes([code]) + struct.pack(">H", len(payload) + 2) + payload
dens = bytearray(app0)
dens[11] = 2                                 # units: dots per centimetre
dens[12:16] = struct.pack(">HH", 118, 118)
open(out + "/density_cm.jpg", "wb").write(head + bytes(dens) + rest)
open(out + "/markers.jpg", "wb").write(head + app0 + seg(0xE0, b"XTRA\0second app0") + seg(0xFE, b"a comment") + rest)
profile = bytes((i * 7 + 3) % 256 for i in range(300))
parts = [profile[:100], profile[100:200], profile[200:]]
chunk = lambda n: seg(0xE2, b"ICC_PROFILE\0" + bytes([n, 3]) + parts[n - 1])
open(out + "/icc3.jpg", "wb").write(head + app0 + chunk(2) + chunk(1) + chunk(3) + rest)
open(out + "/icc3.bin", "wb").write(profile)
open(out + "/icc_missing.jpg", "wb").write(head + app0 + chunk(2) + chunk(3) + rest)
open(out + "/offset100.jpg", "wb").write(bytes(range(100)) + base)
open(out + "/offset150.jpg", "wb").write(bytes(range(150)) + base)
PY
