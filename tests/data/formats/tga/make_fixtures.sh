#!/usr/bin/env bash
# Writes the Targa fixtures of this folder with ImageMagick's convert
# (6.9.11), netpbm's ppmtotga (11.01), Pillow (9.4) and, for the layouts none
# of them writes, python3 by hand; and each file's pixels as ImageMagick
# decodes it (X.tga gets X.tga.ref.pam, RGBA; files with 5-5-5 pixels get
# Pillow's decoding, which spreads 5 bits over 0..255 without rounding).
# Run from this folder; the files are committed, so the tests need none of
# the tools.
set -euo pipefail
cd "$(dirname "$0")"

convert -size 21x13 xc:white +antialias -fill red -draw "rectangle 2,2 9,7" -fill blue -draw "line 0,12 20,0" \
  -fill '#00a000' -draw "point 15,3" -fill yellow -draw "point 17,3" \
  \( -size 20x1 gradient:black-white \) -geometry +1+10 -composite -depth 8 picture.png
convert -size 19x11 gradient:red-blue \( -size 19x11 gradient:white-black \) -alpha off -compose CopyOpacity \
  -composite -fill '#00ff0080' -draw "rectangle 3,3 8,6" -depth 8 alpha.png
pngtopam picture.png | pamtopnm > picture.ppm

convert picture.png -type TrueColor im_24.tga
convert picture.png -type TrueColor -compress RLE im_24rle.tga
convert picture.png -type Palette im_8.tga
convert picture.png -type Palette -compress RLE im_8rle.tga
convert picture.png -type Grayscale im_grey.tga
convert alpha.png -type TrueColorAlpha im_32a.tga
ppmtotga -rgb picture.ppm > nb_24rle.tga
ppmtotga -rgb -norle picture.ppm > nb_24.tga
ppmtotga -cmap picture.ppm > nb_8rle.tga
ppmtotga -mono picture.ppm > nb_grey.tga

/usr/bin/python3 - <<'PY'
import struct
from PIL import Image
pic = Image.open('picture.png').convert('RGB')
pic.save('pil_24.tga')
pic.save('pil_24top.tga', orientation=1)
pic.save('pil_24rle.tga', compression='tga_rle')
pic.convert('L').save('pil_l.tga', compression='tga_rle')
pic.convert('P', palette=Image.ADAPTIVE, colors=40).save('pil_p.tga')
rgba = Image.open('alpha.png').convert('RGBA')
rgba.save('pil_32a.tga', compression='tga_rle')
rgba.convert('LA').save('pil_la.tga')

w, h = pic.size
px = pic.load()

def header(idlen, maptype, itype, first, length, entry, depth, desc, w=w, h=h):
    return struct.pack('<BBBHHBHHHHBB', idlen, maptype, itype, first, length, entry, 0, 0, w, h, depth, desc)

def rows(top_down=False, right_to_left=False):
    ys = range(h) if top_down else range(h - 1, -1, -1)
    for y in ys:
        xs = range(w - 1, -1, -1) if right_to_left else range(w)
        yield [px[x, y] for x in xs]

def rgb555(c):
    r, g, b = (v >> 3 for v in c)
    return struct.pack('<H', r << 10 | g << 5 | b)

# 5-5-5 pixels, raw and run-length coded.
open('hand_16.tga', 'wb').write(header(0, 0, 2, 0, 0, 0, 16, 0x20) +
                                b''.join(rgb555(c) for r in rows(True) for c in r))
def rle(pixels, size):
    # Packets over the whole image, so runs and raw packets cross rows.
    out, i = b'', 0
    while i < len(pixels):
        n = 1
        while i + n < len(pixels) and n < 128 and pixels[i + n] == pixels[i]:
            n += 1
        if n > 1:
            out += bytes([0x80 | (n - 1)]) + pixels[i]
        else:
            n = 1
            while i + n < len(pixels) and n < 128 and not (i + n + 1 < len(pixels) and pixels[i + n] == pixels[i + n + 1]):
                n += 1
            out += bytes([n - 1]) + b''.join(pixels[i:i + n])
        i += n
    return out
allpx = [c for r in rows(True) for c in r]
open('hand_16rle.tga', 'wb').write(header(0, 0, 10, 0, 0, 0, 16, 0x20) + rle([rgb555(c) for c in allpx], 2))
# 24-bit run-length packets crossing rows, bottom-up.
bottom = [bytes((c[2], c[1], c[0])) for r in rows(False) for c in r]
open('hand_24rle_cross.tga', 'wb').write(header(0, 0, 10, 0, 0, 0, 24, 0) + rle(bottom, 3))
# The same with a colour map of no entries (type 1, length 0), which
# true-colour files may carry.
open('hand_24rle_emptymap.tga', 'wb').write(header(0, 1, 10, 0, 0, 24, 24, 0) + rle(bottom, 3))
# Right-to-left rows, top-down and bottom-up.
open('hand_24_rtl_top.tga', 'wb').write(header(0, 0, 2, 0, 0, 0, 24, 0x30) +
                                        b''.join(bytes((c[2], c[1], c[0])) for r in rows(True, True) for c in r))
open('hand_24_rtl_bottom.tga', 'wb').write(header(0, 0, 2, 0, 0, 0, 24, 0x10) +
                                           b''.join(bytes((c[2], c[1], c[0])) for r in rows(False, True) for c in r))
# A colour map of 16-bit entries starting at index 10.
q = pic.quantize(colors=30)
qp = q.getpalette()[:90]
qpx = q.load()
cmap = b''.join(rgb555(qp[3 * i:3 * i + 3]) for i in range(30))
open('hand_map16.tga', 'wb').write(header(0, 1, 1, 10, 30, 16, 8, 0x20) + cmap +
                                   bytes(qpx[x, y] + 10 for y in range(h) for x in range(w)))
# A colour map of 32-bit entries with alpha.
cmap32 = b''.join(bytes((qp[3 * i + 2], qp[3 * i + 1], qp[3 * i], (i * 37) % 256)) for i in range(30))
open('hand_map32.tga', 'wb').write(header(0, 1, 1, 0, 30, 32, 8, 0x28) + cmap32 +
                                   bytes(qpx[x, y] for y in range(h) for x in range(w)))
# 5-5-5 pixels under a depth of 15 (no attribute bit), raw and run-length.
open('hand_15.tga', 'wb').write(header(0, 0, 2, 0, 0, 0, 15, 0x20) +
                                b''.join(rgb555(c) for r in rows(True) for c in r))
open('hand_15rle.tga', 'wb').write(header(0, 0, 10, 0, 0, 0, 15, 0x20) + rle([rgb555(c) for c in allpx], 2))
# 32-bit pixels whose alpha bytes are all 0: no alpha.
open('hand_32zero.tga', 'wb').write(header(0, 0, 2, 0, 0, 0, 32, 0x20) +
                                    b''.join(bytes((c[2], c[1], c[0], 0)) for r in rows(True) for c in r))
# The version 2 footer with an extension area: author, date, job name, key
# colour, aspect ratio and gamma; and an ID field.
ident = b'hand made'
body = header(len(ident), 0, 2, 0, 0, 0, 24, 0x20) + ident + b''.join(bytes((c[2], c[1], c[0])) for r in rows(True) for c in r)
ext = bytearray(495)
struct.pack_into('<H', ext, 0, 495)
ext[2:2 + 6] = b'Author'
struct.pack_into('<HHHHHH', ext, 367, 7, 14, 2021, 13, 45, 30)
ext[379:379 + 7] = b'The job'
ext[470:474] = bytes((0, 10, 20, 30))
struct.pack_into('<HHHH', ext, 474, 3, 2, 22000, 10000)
foot = struct.pack('<II', len(body), 0) + b'TRUEVISION-XFILE.\0'
open('hand_ext.tga', 'wb').write(body + bytes(ext) + foot)
PY

# ImageMagick keeps a file's row order as an orientation tag: -auto-orient
# applies it.
for f in *.tga; do convert "$f" -auto-orient -depth 8 -alpha on -type TrueColorAlpha "PAM:$f.ref.pam"; done
/usr/bin/python3 -c "from PIL import Image; Image.open('hand_16.tga').convert('RGB').save('hand_16.ppm')"
convert hand_16.ppm -alpha on -type TrueColorAlpha PAM:hand_16.tga.ref.pam
# Pillow refuses run-length 5-5-5 packets that cross rows; the pixels are
# those of the raw file.
cp hand_16.tga.ref.pam hand_16rle.tga.ref.pam
rm hand_16.ppm
# ImageMagick takes the empty colour map for pixels; netpbm reads it as
# the true-colour file it is.
tgatoppm hand_24rle_emptymap.tga | convert - -alpha on -depth 8 -type TrueColorAlpha PAM:hand_24rle_emptymap.tga.ref.pam
# ImageMagick reads 16-bit grey with alpha as 5-5-5 colour; Pillow, which
# wrote it, reads grey and alpha bytes.
/usr/bin/python3 -c "from PIL import Image; Image.open('pil_la.tga').convert('RGBA').save('pil_la.png')"
convert pil_la.png -depth 8 -alpha on -type TrueColorAlpha PAM:pil_la.tga.ref.pam
# A run-length grey file of 32-bit pixels with a colour map of no entries
# (23 bytes, from a hostile-file corpus): netpbm decodes its one pixel as
# blue, green, red and alpha; ImageMagick refuses it.
/usr/bin/python3 - <<'PY'
import struct
open('hand_grey32_emptymap.tga', 'wb').write(
    struct.pack('<BBBHHBHHHHBB', 0, 1, 11, 0, 0, 24, 0, 0, 1, 1, 32, 0xe8) + bytes((0x80, 10, 20, 30, 40)))
PY
tgatoppm -alphaout=alpha.pgm hand_grey32_emptymap.tga > colour.ppm
pamstack -tupletype RGB_ALPHA colour.ppm alpha.pgm > hand_grey32_emptymap.tga.ref.pam
rm -f picture.png picture.ppm alpha.png pil_la.png colour.ppm alpha.pgm
