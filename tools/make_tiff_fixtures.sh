#!/usr/bin/env bash
# Writes the TIFF fixtures of tests/formats/tiff with independent tools
# (ImageMagick and libtiff's tiffcp, fax2tiff) and, beside each, the pixels
# ImageMagick decodes from it (<name>.rgb: 8-bit RGB rows; <name>.gray: 8-bit
# grey rows). Run from the repository root; the output is committed.
set -euo pipefail
out=tests/data/formats/tiff
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 67 x 45 colour picture with gradients and hard edges (odd sizes test
# partial tiles and bytes).
convert -size 67x45 gradient:red-blue \( -size 67x45 gradient:yellow-black -rotate 90 -resize 67x45! \) \
  -compose multiply -composite -fill white -draw "rectangle 10,10 30,20" -fill black -draw "circle 50,30 55,35" \
  -depth 8 -type TrueColor -define tiff:rows-per-strip=45 -compress none "$tmp/rgb.tif"
tiffcp -c none -r 8 "$tmp/rgb.tif" "$out/rgb_none.tif"
tiffcp -c lzw -r 8 "$tmp/rgb.tif" "$out/rgb_lzw.tif"
tiffcp -c lzw:2 -r 8 "$tmp/rgb.tif" "$out/rgb_lzw_pred.tif"
tiffcp -c zip:2 -r 16 "$tmp/rgb.tif" "$out/rgb_zip_pred.tif"
tiffcp -c packbits -r 8 "$tmp/rgb.tif" "$out/rgb_packbits.tif"
tiffcp -c lzw -t -w 32 -l 32 "$tmp/rgb.tif" "$out/rgb_tiles_lzw.tif"
tiffcp -c none -p separate -r 8 "$tmp/rgb.tif" "$out/rgb_planar.tif"
tiffcp -B -c lzw:2 -r 8 "$tmp/rgb.tif" "$out/rgb_lzw_be.tif"
tiffcp -c lzw -f lsb2msb -r 8 "$tmp/rgb.tif" "$out/rgb_lzw_lsb.tif"
tiffcp -c jpeg -r 16 "$tmp/rgb.tif" "$out/rgb_jpeg_ycbcr.tif"
tiffcp -c jpeg:r -r 16 "$tmp/rgb.tif" "$out/rgb_jpeg_rgb.tif"
tiffcp -c jpeg -t -w 32 -l 32 "$tmp/rgb.tif" "$out/rgb_jpeg_tiles.tif"
for f in rgb_jpeg_ycbcr rgb_jpeg_rgb rgb_jpeg_tiles rgb_none rgb_lzw rgb_lzw_pred rgb_zip_pred rgb_packbits rgb_tiles_lzw rgb_planar rgb_lzw_be rgb_lzw_lsb; do
  convert "$out/$f.tif" -depth 8 "rgb:$out/$f.rgb"
done
# A JPEG page of photometric RGB whose JPEG strips name their components 1, 2
# and 3 (as YCbCr streams do) rather than R, G and B, with a
# YCbCrSubSampling tag: libtiff takes the components as red, green and blue
# whatever the stream suggests. Made from tiffcp's RGB JPEG page; the
# expected pixels are libtiff's decode (ImageMagick reads through it).
python3 - "$out/rgb_jpeg_rgb.tif" "$out/rgb_jpeg_ids123.tif" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
assert d[:2] == b"II"
at = struct.unpack("<I", d[4:8])[0]
tags = {}
for i in range(struct.unpack("<H", d[at:at + 2])[0]):
    tag, kind, count, value = struct.unpack("<HHII", d[at + 2 + 12 * i:at + 14 + 12 * i])
    tags[tag] = (kind, count, value)
def values(tag):
    kind, count, value = tags[tag]
    size = {3: 2, 4: 4, 7: 1}[kind]
    raw = struct.pack("<I", value) if size * count <= 4 else d[value:value + size * count]
    return list(struct.unpack("<%d%s" % (count, {3: "H", 4: "I", 7: "B"}[kind]), raw[:size * count]))
def renamed(strip):
    s = bytearray(strip)
    i = 2
    while s[i] == 0xFF and s[i + 1] not in (0xDA,):
        length = struct.unpack(">H", s[i + 2:i + 4])[0]
        if s[i + 1] == 0xC0:
            for c in range(s[i + 9]):
                s[i + 10 + 3 * c] = c + 1
        i += 2 + length
    assert s[i + 1] == 0xDA
    for c in range(s[i + 4]):
        s[i + 5 + 2 * c] = c + 1
    return bytes(s)
strips = [renamed(d[o:o + n]) for o, n in zip(values(273), values(279))]
tables = bytes(values(347))
body = bytearray(b"II*\0\0\0\0\0")
offsets = []
for s in strips:
    offsets.append(len(body))
    body += s
def blob(data):
    if len(body) & 1:
        body.append(0)
    at = len(body)
    body.extend(data)
    return at
entries = [(256, 3, 1, values(256)[0]), (257, 3, 1, values(257)[0]),
           (258, 3, 3, blob(struct.pack("<3H", 8, 8, 8))), (259, 3, 1, 7), (262, 3, 1, 2),
           (273, 4, len(strips), blob(struct.pack("<%dI" % len(strips), *offsets))), (277, 3, 1, 3),
           (278, 3, 1, values(278)[0]), (279, 4, len(strips), blob(struct.pack("<%dI" % len(strips), *map(len, strips)))),
           (284, 3, 1, 1), (347, 7, len(tables), blob(tables)), (530, 3, 2, 2 | 2 << 16)]
if len(body) & 1:
    body.append(0)
body[4:8] = struct.pack("<I", len(body))
body += struct.pack("<H", len(entries))
for tag, kind, count, value in entries:
    body += struct.pack("<HHII", tag, kind, count, value)
body += b"\0" * 4
open(sys.argv[2], "wb").write(bytes(body))
PY
convert "$out/rgb_jpeg_ids123.tif" -depth 8 "rgb:$out/rgb_jpeg_ids123.rgb"

# Tiles 1024 rows tall over the 45 rows of the picture (libtiff writes the
# padding rows too). The lossless ones decode to rgb_none.rgb (checked here,
# by ImageMagick and by tiff2rgba); the JPEG one has its own reference.
for c in lzw zip:2 packbits jpeg; do
  tiffcp -c $c -t -w 32 -l 1024 "$tmp/rgb.tif" "$out/rgb_tall_tiles_${c%%:*}.tif"
done
for c in lzw zip packbits; do
  convert "$out/rgb_tall_tiles_$c.tif" -depth 8 "rgb:$tmp/tall.rgb"
  cmp "$tmp/tall.rgb" "$out/rgb_none.rgb"
  tiff2rgba -c none "$out/rgb_tall_tiles_$c.tif" "$tmp/tall_rgba.tif"
  convert "$tmp/tall_rgba.tif" -alpha off -depth 8 "rgb:$tmp/tall.rgb"
  cmp "$tmp/tall.rgb" "$out/rgb_none.rgb"
done
convert "$out/rgb_tall_tiles_jpeg.tif" -depth 8 "rgb:$out/rgb_tall_tiles_jpeg.rgb"

# Grey 8 and 16 bit, white-is-zero, 4-bit, palette.
convert "$tmp/rgb.tif" -colorspace gray -depth 8 -type Grayscale -compress lzw "$out/gray8_lzw.tif"
convert "$tmp/rgb.tif" -colorspace gray -depth 16 -type Grayscale -compress zip "$out/gray16_zip.tif"
convert "$tmp/rgb.tif" -colorspace gray -depth 4 -type Grayscale -compress none "$out/gray4.tif"
convert "$tmp/rgb.tif" -colorspace gray -depth 8 -type Grayscale -define quantum:polarity=min-is-white \
  -compress none "$out/gray8_miniswhite.tif"
convert "$tmp/rgb.tif" -colors 16 -type Palette -depth 8 -compress lzw "$out/palette4_lzw.tif"
convert "$tmp/rgb.tif" -depth 16 -compress lzw "$out/rgb16_lzw.tif"
convert "$tmp/rgb.tif" -colorspace cmyk -depth 8 -compress lzw "$out/cmyk8_lzw.tif"
convert "$tmp/rgb.tif" \( +clone -fx "i/w" \) -alpha off -compose copy_opacity -composite -depth 8 \
  -compress lzw "$out/rgba_lzw.tif"
for f in gray8_lzw gray16_zip gray4 gray8_miniswhite; do
  convert "$out/$f.tif" -depth 8 "gray:$out/$f.gray"
done
convert "$out/cmyk8_lzw.tif" -depth 8 "cmyk:$out/cmyk8_lzw.cmyk"
for f in palette4_lzw rgb16_lzw; do
  convert "$out/$f.tif" -depth 8 "rgb:$out/$f.rgb"
done
convert "$out/rgba_lzw.tif" -depth 8 "rgba:$out/rgba_lzw.rgba"
# RGB and alpha in one four-component JPEG (ImageMagick through libtiff); the
# samples libtiff decodes from it (ImageMagick's own reading drops the colour
# of nearly transparent pixels).
convert "$out/rgba_lzw.tif" -compress jpeg -quality 90 "$out/rgba_jpeg.tif"
tiffcp -c none "$out/rgba_jpeg.tif" "$tmp/rgba_jpeg_raw.tif"
convert "$tmp/rgba_jpeg_raw.tif" -depth 8 "rgba:$out/rgba_jpeg.rgba"

# Alpha in other layouts: associated (premultiplied) 8 and 16-bit RGBA,
# unassociated 16-bit RGBA, 16-bit grey with unassociated and associated
# alpha (ImageMagick). Beside ImageMagick's decode (<name>.rgba), the RGBA
# rows libtiff's TIFFReadRGBAImage gives (<name>.tiff2rgba: tiff2rgba's one
# uncompressed strip; colours premultiplied, as that interface delivers them).
convert "$out/rgba_lzw.tif" -define tiff:alpha=associated -compress lzw "$out/rgba_assoc_lzw.tif"
convert "$out/rgba_lzw.tif" -depth 16 -compress lzw "$out/rgba16_lzw.tif"
convert "$out/rgba_lzw.tif" -depth 16 -define tiff:alpha=associated -compress lzw "$out/rgba16_assoc_lzw.tif"
convert "$out/rgba_lzw.tif" -colorspace gray -depth 16 -compress zip "$out/graya16_zip.tif"
convert "$out/rgba_lzw.tif" -colorspace gray -depth 16 -define tiff:alpha=associated -compress zip \
  "$out/graya16_assoc_zip.tif"
for f in rgba_assoc_lzw rgba16_lzw rgba16_assoc_lzw graya16_zip graya16_assoc_zip; do
  convert "$out/$f.tif" -depth 8 "rgba:$out/$f.rgba"
  tiff2rgba -c none -r 100000 "$out/$f.tif" "$tmp/$f.tif"
  python3 - "$tmp/$f.tif" "$out/$f.tiff2rgba" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
e = "<" if d[:2] == b"II" else ">"
at = struct.unpack(e + "I", d[4:8])[0]
tags = {}
for i in range(struct.unpack(e + "H", d[at:at + 2])[0]):
    entry = d[at + 2 + 12 * i:at + 14 + 12 * i]
    tag, kind, count = struct.unpack(e + "HHI", entry[:8])
    tags[tag] = struct.unpack(e + ("H" if kind == 3 else "I"), entry[8:10] if kind == 3 else entry[8:12])[0]
open(sys.argv[2], "wb").write(d[tags[273]:tags[273] + tags[279]])
PY
done

# A palette page with an alpha sample (ImageMagick; its decode the expected
# colours and alpha: libtiff's RGBA interface drops a palette page's alpha),
# and extra samples marked unspecified (ExtraSamples 0), which are no alpha:
# grey in separate planes (the colours libtiff's tiff2rgba gives, opaque) and
# RGB (ImageMagick's colours with its alpha off; libtiff's RGBA interface
# guesses alpha in a fourth sample of RGB).
convert "$out/rgba_lzw.tif" -colors 100 -type PaletteAlpha -depth 8 -compress lzw "$out/palette_alpha_lzw.tif"
convert "$out/palette_alpha_lzw.tif" -depth 8 "rgba:$out/palette_alpha_lzw.rgba"
convert "$out/rgba_lzw.tif" -colorspace gray -define tiff:alpha=unspecified -depth 8 -compress lzw "$tmp/grayx.tif"
tiffcp -p separate "$tmp/grayx.tif" "$out/grayx_planar_unspecified.tif"
tiff2rgba -c none "$out/grayx_planar_unspecified.tif" "$tmp/grayx_rgba.tif"
convert "$tmp/grayx_rgba.tif" -alpha off -depth 8 "rgb:$out/grayx_planar_unspecified.rgb"
convert "$out/rgba_lzw.tif" -define tiff:alpha=unspecified -depth 8 -compress lzw "$out/rgbx_unspecified.tif"
convert "$out/rgbx_unspecified.tif" -alpha off -depth 8 "rgb:$out/rgbx_unspecified.rgb"

# RGB packed in one 16-bit sample per pixel (5-5-5: red in bits 10-14, green
# 5-9, blue 0-4). Neither libtiff nor ImageMagick reads that layout from a
# TIFF, so the words come from a 5-5-5 BMP of ImageMagick's, whose decode is
# the reference (rgb555.rgb); the TIFF holds them as a 16-bit grey page
# (ImageMagick) relabelled RGB by tiffset, and big-endian with LZW (tiffcp).
convert "$tmp/rgb.tif" -define bmp:subtype=RGB555 "$tmp/rgb555.bmp"
convert "$tmp/rgb555.bmp" -depth 8 "rgb:$out/rgb555.rgb"
python3 - "$tmp/rgb555.bmp" "$tmp/rgb555.words" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
off = struct.unpack("<I", d[10:14])[0]
w, h = struct.unpack("<ii", d[18:26])
stride = (w * 2 + 3) // 4 * 4
rows = [d[off + stride * r:off + stride * r + 2 * w] for r in range(abs(h))]
if h > 0:
    rows.reverse()
open(sys.argv[2], "wb").write(b"".join(rows))
PY
convert -size 67x45 -depth 16 -endian LSB "gray:$tmp/rgb555.words" -compress none "$out/rgb555.tif"
tiffset -s 262 2 "$out/rgb555.tif"
tiffcp -B -c lzw "$out/rgb555.tif" "$out/rgb555_lzw_be.tif"

# Bilevel: a 203 x 97 page with text-like strokes in every fax coding.
convert -size 203x97 xc:white -fill black -draw "rectangle 5,5 60,12" -draw "circle 120,50 140,70" \
  -draw "line 0,96 202,0" -draw "rectangle 180,10 181,90" -monochrome -depth 1 -type bilevel -compress none "$tmp/bw.tif"
tiffcp -c none "$tmp/bw.tif" "$out/bw_none.tif"
tiffcp -c g3 "$tmp/bw.tif" "$out/bw_g3.tif"
tiffcp -c g3:2d:fill "$tmp/bw.tif" "$out/bw_g3_2d.tif"
tiffcp -c g4 "$tmp/bw.tif" "$out/bw_g4.tif"
tiffcp -c g4 -f lsb2msb "$tmp/bw.tif" "$out/bw_g4_lsb.tif"
tiffcp -c packbits "$tmp/bw.tif" "$out/bw_packbits.tif"
convert "$tmp/bw.tif" -depth 8 "gray:$out/bw.gray"
# Group 4 tiles 1024 rows tall over the page's 97 (decoding to bw.gray).
tiffcp -c g4 -t -w 64 -l 1024 "$tmp/bw.tif" "$out/bw_tall_tiles_g4.tif"
convert "$out/bw_tall_tiles_g4.tif" -depth 8 "gray:$tmp/tall.gray"
cmp "$tmp/tall.gray" "$out/bw.gray"

# Fax pages whose codes place runs of length 0, as coders that keep their
# rows as runs write them (the next row's codes refer to the empty run's two
# changing elements although no pixel changes colour there), hand-coded here:
# Group 4 (bw_g4_empty_runs.tif: an empty black run at 30 that the next row's
# strokes start from, an empty white run, a pass code reaching an empty run
# at the start of a row) and Group 3 2-D (bw_g3_empty_runs.tif: a
# one-dimensional row with an empty black run, then two-dimensional rows).
# The expected pixels are libtiff's decode (ImageMagick reads through it).
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
# The T.4 codes these pages use: (colour, run) -> bits; long white runs are a
# make-up code and a terminating code.
CODES = {("w", 0): "00110101", ("w", 4): "1011", ("w", 10): "00111", ("w", 17): "101011", ("w", 20): "0001000",
         ("w", 27): "0100100", ("w", 30): "00000011", ("w", 36): "00010101", ("w", 50): "01010011",
         ("w", 64): "11011", ("w", 256): "0110111", ("w", 320): "00110110",
         ("b", 0): "0000110111", ("b", 3): "10", ("b", 10): "0000100", ("b", 20): "00001101000"}
def run(colour, n):
    bits = ""
    for makeup in (320, 256, 64):
        if n >= makeup and (colour, makeup) in CODES and (colour, n - makeup) in CODES:
            return CODES[(colour, makeup)] + CODES[(colour, n - makeup)]
    return CODES[(colour, n)]
def H(first, r1, r2):
    other = "b" if first == "w" else "w"
    return "001" + run(first, r1) + run(other, r2)
P, V0, VL3, EOL = "0001", "1", "0000010", "000000000001"
def page(path, width, rows, compression, t4=None, end=""):
    bits = "".join(rows) + end
    bits += "0" * (-len(bits) % 8)
    data = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    entries = [(256, 3, width), (257, 3, len(rows)), (258, 3, 1), (259, 3, compression), (262, 3, 0),
               (273, 4, 8), (277, 3, 1), (278, 3, len(rows)), (279, 4, len(data))]
    if t4 is not None:
        entries.append((292, 4, t4))
    pad = len(data) & 1
    blob = b"II*\0" + struct.pack("<I", 8 + len(data) + pad) + data + b"\0" * pad + struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        blob += struct.pack("<HHI", tag, kind, 1) + struct.pack("<HH" if kind == 3 else "<I", *([value, 0] if kind == 3 else [value]))
    open(path, "wb").write(blob + b"\0" * 4)
W = 400
g4 = [
    H("w", 306, 3) + H("w", 91, 0),                   # black 306-309
    H("w", 30, 0) + H("w", 276, 3) + H("w", 91, 0),   # the same pixels, an empty black run at 30
    V0 + H("b", 3, 273) + V0 + V0,                    # strokes at 30 (b1 the empty run) and 306
    V0 * 5,
    H("w", 100, 20) + H("w", 0, 20) + H("w", 260, 0), # black 100-140, an empty white run at 120
    V0 + VL3 + V0 + V0 + V0,                          # b1 of the VL3 the empty run at 120
    H("w", 50, 10) + H("w", 0, 10) + H("w", 330, 0),  # black 50-70, an empty white run at 60
    P + V0 + V0 + V0,                                 # after the pass b1 is the empty run at a0
    V0 * 3,
]
page(out + "/bw_g4_empty_runs.tif", W, g4, 4, end=EOL + EOL)
g3 = [
    EOL + "1" + run("w", 30) + run("b", 0) + run("w", 276) + run("b", 3) + run("w", 91),
    EOL + "0" + V0 + H("b", 3, 273) + V0 + V0,
    EOL + "0" + V0 * 5,
]
page(out + "/bw_g3_empty_runs.tif", W, g3, 3, 1, EOL)
PY
for f in bw_g4_empty_runs bw_g3_empty_runs; do
  convert "$out/$f.tif" -depth 8 "gray:$out/$f.gray"
done

# A two-page file.
convert "$tmp/rgb.tif" "$tmp/bw.tif" -compress lzw "$out/twopages.tif"

# A camera-style JPEG: EXIF with orientation, dates, exposure, GPS and a
# thumbnail, written by exiftool; and the values exiftool reads back (-n).
convert -size 64x48 gradient:blue-yellow -quality 90 "$tmp/photo.jpg"
convert -size 16x12 xc:red -quality 90 "$tmp/thumb.jpg"
exiftool -q -overwrite_original -n -Orientation=6 -Make="Salon Cam" -Model="SC-1" \
  -DateTimeOriginal="2024:05:06 07:08:09" -CreateDate="2024:05:06 07:08:10" -ModifyDate="2024:05:07 10:11:12" \
  -ExposureTime=0.004 -FNumber=2.8 -ISO=400 -FocalLength=35 -EXIF:Flash=16 -ExposureCompensation=-0.7 \
  -UserComment="chair 3" -GPSLatitude=45.5 -GPSLatitudeRef=N -GPSLongitude=9.25 -GPSLongitudeRef=E \
  -GPSDestLatitudeRef=N -GPSDestLongitudeRef=E -GPSAltitude=120 -XResolution=300 -YResolution=300 -ResolutionUnit=2 \
  "-ThumbnailImage<=$tmp/thumb.jpg" "$tmp/photo.jpg"
cp "$tmp/photo.jpg" "$out/exif_photo.jpg"
exiftool -n -s -s -s -Orientation -Make -Model -DateTimeOriginal -CreateDate -ModifyDate -ExposureTime -FNumber -ISO \
  -FocalLength -EXIF:Flash -ExposureCompensation -UserComment -GPSLatitude -GPSLongitude -GPSLatitudeRef -GPSLongitudeRef \
  -GPSDestLatitudeRef -GPSDestLongitudeRef -GPSAltitude -XResolution -ThumbnailLength "$out/exif_photo.jpg" \
  > "$out/exif_photo.txt"
