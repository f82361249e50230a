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
