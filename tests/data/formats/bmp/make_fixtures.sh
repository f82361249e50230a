#!/usr/bin/env bash
# Writes the BMP codec fixtures of this folder with ImageMagick's convert
# (6.9.11) and python3 (Pillow), and each file's pixels as ImageMagick decodes
# it: X.bmp gets X.pam beside it (convert X.bmp -depth 8 PAM, alpha included
# when the file has it). Run from this folder; the files are committed, so the
# tests need neither tool.
set -euo pipefail
cd "$(dirname "$0")"

# The pictures: an opaque one (red box, blue diagonal, a grey ramp, more than
# 16 colours), a 12-colour one, and one with graded transparency. Odd widths
# so that rows carry padding.
convert -size 21x13 xc:white +antialias -fill red -draw "rectangle 2,2 9,7" -fill blue -draw "line 0,12 20,0" \
  -fill '#00a000' -draw "point 15,3" -fill yellow -draw "point 17,3" \
  \( -size 20x1 gradient:black-white \) -geometry +1+10 -composite picture.png
convert picture.png +dither -colors 12 picture12.png
convert -size 19x11 gradient:red-blue \( -size 19x11 gradient:white-black \) -alpha off -compose CopyOpacity \
  -composite -fill '#00ff0080' -draw "rectangle 3,3 8,6" alpha.png

convert picture.png -type TrueColor BMP3:v3_24.bmp
convert picture.png -type Palette -compress None BMP3:v3_8.bmp
convert picture12.png -type Palette -depth 4 BMP3:v3_4.bmp
convert picture.png -type Bilevel BMP3:v3_1.bmp
convert -size 21x13 xc:orange +antialias -fill navy -draw "rectangle 3,2 12,8" -draw "point 20,0" -type Palette \
  BMP3:v3_1colour.bmp
convert picture.png -type Palette -compress RLE BMP3:v3_rle8.bmp
convert alpha.png -type TrueColorAlpha BMP:v5_32a.bmp
convert picture.png -type Palette -compress None BMP:v5_8.bmp
convert picture.png -type TrueColor -define bmp:subtype=RGB555 BMP:v5_555.bmp
convert picture.png -type TrueColor -define bmp:subtype=RGB565 BMP:v5_565.bmp

/usr/bin/python3 - <<'PY'
import struct
from PIL import Image

# Pillow's own writer: 1, 8 and 24 bits, and 32-bit BGRA.
pic = Image.open('picture.png').convert('RGB')
pic.save('pil_24.bmp')
pic.convert('P', palette=Image.ADAPTIVE, colors=200).save('pil_8.bmp')
pic.convert('1', dither=Image.NONE).save('pil_1.bmp')
Image.open('alpha.png').convert('RGBA').save('pil_32a.bmp')

def parts(name):
    d = open(name, 'rb').read()
    off = struct.unpack_from('<I', d, 10)[0]
    hsize = struct.unpack_from('<I', d, 14)[0]
    return d, off, hsize

def wrap(info, table, pixels):
    head = b'BM' + struct.pack('<IHHI', 14 + len(info) + len(table) + len(pixels), 0, 0, 14 + len(info) + len(table))
    return head + info + table + pixels

# Top-down 24-bit: the rows of v3_24.bmp reversed under a negative height.
d, off, hs = parts('v3_24.bmp')
w, h = struct.unpack_from('<ii', d, 18)
rl = (w * 24 + 31) // 32 * 4
rows = [d[off + i * rl: off + (i + 1) * rl] for i in range(h)]
info = bytearray(d[14:14 + hs]); struct.pack_into('<i', info, 8, -h)
open('topdown_24.bmp', 'wb').write(wrap(bytes(info), b'', b''.join(reversed(rows))))

# A 108-byte (version 4) header: v5_32a.bmp with its header cut to 108
# bytes (bit fields and alpha mask inside).
d, off, hs = parts('v5_32a.bmp')
info = bytearray(d[14:14 + 108]); struct.pack_into('<I', info, 0, 108)
open('v4_32a.bmp', 'wb').write(wrap(bytes(info), b'', d[off:]))

# 1-bit with the table white, black (bit 1 is black) from v3_1.bmp: the
# bits inverted and the table swapped.
d, off, hs = parts('v3_1.bmp')
table = d[14 + hs:off]
assert len(table) == 8
pix = bytes(b ^ 0xFF for b in d[off:])
open('wb_1.bmp', 'wb').write(wrap(d[14:14 + hs], table[4:8] + table[0:4], pix))

# 32-bit whose fourth bytes are all 0 (no alpha) from v3_24.bmp.
d, off, hs = parts('v3_24.bmp')
rl32 = w * 4
pix = b''
for i in range(h):
    r = d[off + i * rl: off + i * rl + 3 * w]
    pix += b''.join(r[3 * x:3 * x + 3] + b'\0' for x in range(w))
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 32, 0, len(pix), 3780, 3780, 0, 0)
open('noalpha_32.bmp', 'wb').write(wrap(info, b'', pix))

# 16-bit 5-5-5 without bit fields (compression 0), OS/2 2.x 64-byte header
# and a 8-bit file with colours used = 5 (indices beyond the table read 0).
d, off, hs = parts('v5_555.bmp')
pix = d[off:]
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 16, 0, len(pix), 0, 0, 0, 0)
open('rgb555_plain.bmp', 'wb').write(wrap(info, b'', pix))
d, off, hs = parts('v3_8.bmp')
info = bytearray(d[14:54]); info[0:4] = struct.pack('<I', 64)
open('os2v2_8.bmp', 'wb').write(wrap(bytes(info) + b'\0' * 24, d[54:off], d[off:]))
PY

for f in *.bmp; do convert "$f" -depth 8 "${f%.bmp}.pam"; done
# ImageMagick reads the 64-byte header's table wrongly; the pixels are those
# of the file it was made from.
cp v3_8.pam os2v2_8.pam
rm -f picture.png picture12.png alpha.png
