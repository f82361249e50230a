#!/usr/bin/env bash
# Writes the PCX and DCX fixtures of this folder with ImageMagick's convert
# (6.9.11), netpbm's ppmtopcx (11.01) and Pillow (9.4), and each file's pixels
# as netpbm's pcxtoppm decodes it (X.pcx gets X.pcx.ref.ppm; a DCX page k
# gets X.dcx.k.ref.ppm from ImageMagick). Run from this folder; the files are
# committed, so the tests need none of the tools.
set -euo pipefail
cd "$(dirname "$0")"

# An opaque picture of more than 256 colours (a hue gradient under a grey
# ramp), odd width so that lines are padded; and the same reduced to 2, 4, 8,
# 16 and 200 colours.
convert -size 23x13 gradient:red-blue \( -size 23x4 gradient:black-white -rotate 90 -resize 23x4\! \) \
  -geometry +0+9 -composite -fill yellow -draw "point 3,3" -depth 8 picture.png
for n in 2 4 8 16 200; do convert picture.png +dither -colors $n -depth 8 picture$n.png; done
for n in "" 2 4 8 16 200; do pngtopam picture$n.png | pamtopnm > picture$n.ppm 2>/dev/null || convert picture$n.png -depth 8 ppm:picture$n.ppm; done

# ImageMagick: 24-bit (three planes), palette (one 8-bit plane).
convert picture.png -type TrueColor im_24.pcx
convert picture200.png -type Palette im_8.pcx
# netpbm: 24 bits, 8 bits, 16 colours in four planes and packed (4 bits),
# 8 colours in three planes, 4 colours packed (2 bits), 2 colours.
ppmtopcx -24bit picture.ppm > nb_24.pcx
ppmtopcx -8bit picture200.ppm > nb_8.pcx
ppmtopcx picture16.ppm > nb_planes4.pcx
ppmtopcx -packed picture16.ppm > nb_packed4.pcx
ppmtopcx -planes 3 picture8.ppm > nb_planes3.pcx
ppmtopcx -packed picture4.ppm > nb_packed2.pcx
ppmtopcx picture2.ppm > nb_1.pcx
/usr/bin/python3 - <<'PY'
from PIL import Image
pic = Image.open('picture.png').convert('RGB')
pic.save('pil_24.pcx')
Image.open('picture200.png').convert('P', palette=Image.ADAPTIVE, colors=200).save('pil_8.pcx')
pic.convert('L').save('pil_l.pcx')
pic.convert('1', dither=Image.NONE).save('pil_1.pcx')

# Runs that go on from one plane line into the next: a 3-plane image of 4
# pixels a line whose lines are all one value, coded as one run of 12.
import struct
head = bytearray(128)
head[0:4] = bytes([10, 5, 1, 8])
struct.pack_into('<HHHHHH', head, 4, 0, 0, 3, 0, 72, 72)
head[65] = 3
struct.pack_into('<HH', head, 66, 4, 1)
open('crossing.pcx', 'wb').write(bytes(head) + bytes([0xC0 + 12, 0x80]))
PY
for f in *.pcx; do pcxtoppm "$f" > "$f.ref.ppm" 2>/dev/null; done
# Pillow's 1-bit file has an empty header palette, for which pcxtoppm takes
# a standard one of other colours (and ImageMagick reads 0 as white); Pillow
# reads it as it wrote it, 1 white.
/usr/bin/python3 -c "from PIL import Image; Image.open('pil_1.pcx').convert('RGB').save('pil_1.pcx.ref.ppm')"

# A DCX of three pages from ImageMagick.
convert picture.png picture16.png picture2.png -type TrueColor im.dcx
for k in 0 1 2; do convert "im.dcx[$k]" -depth 8 ppm:"im.dcx.$k.ref.ppm"; done
rm -f picture*.png picture*.ppm
