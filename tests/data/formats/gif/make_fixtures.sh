#!/usr/bin/env bash
# Writes the GIF codec fixtures of this folder with ImageMagick's convert and
# Pillow, and every frame of each file as Pillow composes it on the logical
# screen: X.gif gets X.N.pam (RGBA) for frames N = 0, 1 ... and X.count with
# the number of frames. im_dispose's frames are ImageMagick's (-coalesce):
# Pillow 9.4 leaves a frame disposed to the background in place when the
# file has no transparent colour, where ImageMagick (and browsers) clear it. Run from this folder; the files are committed, so the
# tests need neither tool.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ImageMagick: frames of different sizes and places with each disposal, an
# interlaced picture, and 1, 2, 4 and 8 bits.
convert -size 24x16 xc:'#204080' -fill yellow -draw "rectangle 2,2 9,9" "$work/a.png"
convert -size 10x6 xc:red -fill white -draw "point 3,3" "$work/b.png"
convert -size 8x8 xc:lime -fill black -draw "line 0,0 7,7" "$work/c.png"
convert -size 12x5 xc:magenta "$work/d.png"
convert -delay 10 -dispose None "$work/a.png" \
  -dispose Background -page +3+2 "$work/b.png" \
  -dispose Previous -page +12+6 "$work/c.png" \
  -dispose None -page +1+9 "$work/d.png" \
  -loop 0 im_dispose.gif
convert -size 33x21 gradient:red-blue -fill white -draw "circle 16,10 20,14" +dither -colors 200 \
  -interlace GIF im_interlaced.gif
convert -size 17x9 gradient:black-white +dither -colors 2 -type bilevel im_1bit.gif
convert -size 17x9 gradient:red-green +dither -colors 4 im_2bit.gif
convert -size 19x7 gradient:yellow-blue +dither -colors 16 im_4bit.gif

/usr/bin/python3 - <<'PY'
from PIL import Image, ImageDraw

# Pillow: frames with their own colour tables and transparency, restored to
# the background; and a longer animation of small moving boxes.
frames = []
for k in range(4):
    im = Image.new('P', (20, 14), 0)
    pal = [(0, 0, 0)] + [((k * 60 + i * 7) % 256, (i * 13) % 256, (255 - i * 5) % 256) for i in range(1, 16)]
    im.putpalette([v for c in pal for v in c])
    d = ImageDraw.Draw(im)
    d.rectangle([k * 3, 2, k * 3 + 6, 9], fill=1 + k * 3)
    d.line([0, 13, 19, 13 - k * 3], fill=15 - k)
    frames.append(im)
frames[0].save('pil_local.gif', save_all=True, append_images=frames[1:], duration=[40, 50, 60, 70],
               loop=0, transparency=0, disposal=[1, 2, 1, 2], optimize=False)

many = []
for k in range(12):
    im = Image.new('RGB', (16, 12), (10, 120, 200))
    ImageDraw.Draw(im).rectangle([k % 12, (k * 5) % 10, k % 12 + 3, (k * 5) % 10 + 2], fill=(250, 200 - k * 10, 20))
    many.append(im.convert('P', palette=Image.ADAPTIVE, colors=8))
many[0].save('pil_many.gif', save_all=True, append_images=many[1:], duration=30, loop=3)

import glob
for name in sorted(glob.glob('*.gif')):
    base = name[:-4]
    im = Image.open(name)
    n = getattr(im, 'n_frames', 1)
    for k in range(n):
        im.seek(k)
        rgba = im.convert('RGBA')
        w, h = rgba.size
        with open('%s.%d.pam' % (base, k), 'wb') as f:
            f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (w, h))
            f.write(rgba.tobytes())
    open(base + '.count', 'w').write('%d\n' % n)
PY
convert im_dispose.gif -coalesce -alpha on PAM:im_dispose.%d.pam
