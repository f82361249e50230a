#!/usr/bin/env bash
# Writes the BMP fixtures of this folder (see README) with ImageMagick's
# convert (6.9.11) and python3, and the expected pixels of each as ImageMagick
# decodes it. Run from this folder; the files are committed, so the tests need
# neither tool.
set -euo pipefail
cd "$(dirname "$0")"

# The picture: white, a red box, a blue diagonal, four single pixels and a
# grey ramp (so that it needs more than 16 colours).
convert -size 21x13 xc:white +antialias -fill red -draw "rectangle 2,2 9,7" -fill blue -draw "line 0,12 20,0" \
  -fill '#00a000' -draw "point 15,3" -draw "point 16,3" -draw "point 18,3" -fill yellow -draw "point 17,3" \
  \( -size 20x1 gradient:black-white \) -geometry +1+10 -composite -type Palette picture.png

# RLE8 as ImageMagick writes it (runs and end-of-line codes; its runs cover the
# row padding, so they run past the width).
convert picture.png -type Palette -compress RLE BMP3:rle8_im.bmp
# The 12-byte core header (OS/2 1.x) at 24, 8, 4 and 1 bits.
convert picture.png -type TrueColor BMP2:os2_24.bmp
convert picture.png -type Palette BMP2:os2_8.bmp
convert picture.png -colors 4 -depth 4 BMP2:os2_4.bmp
convert picture.png -type Bilevel BMP2:os2_1.bmp
# 16-bit 5-6-5 pixels as ImageMagick writes them (124-byte header), re-wrapped
# by python in a 40-byte header with the three masks and a 256-entry colour
# table before the pixels (bfOffBits 1090, biClrUsed 256).
# rgb565_table_big.bmp is the same at three times the size, so that its
# pixels (4,992 bytes) outnumber the table's 1,024 bytes.
convert picture.png -type TrueColor -define bmp:subtype=RGB565 BMP:rgb565_v5.bmp
convert picture.png -scale 300% -type TrueColor -define bmp:subtype=RGB565 BMP:rgb565_big_v5.bmp
python3 - <<'PY'
import struct
def rewrap(src, dst):
    v5 = open(src, 'rb').read()
    off = struct.unpack_from('<I', v5, 10)[0]
    pixels = v5[off:]
    w, h = struct.unpack_from('<ii', v5, 18)
    table = b''.join(bytes((i, 255 - i, i // 2, 0)) for i in range(256))
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 16, 3, len(pixels), 2835, 2835, 256, 0)
    masks = struct.pack('<III', 0xF800, 0x07E0, 0x001F)
    body = info + masks + table + pixels
    head = b'BM' + struct.pack('<IHHI', 14 + len(body), 0, 0, 14 + len(info) + len(masks) + len(table))
    open(dst, 'wb').write(head + body)
rewrap('rgb565_v5.bmp', 'rgb565_table.bmp')
rewrap('rgb565_big_v5.bmp', 'rgb565_table_big.bmp')

# Run-length files written byte by byte, with absolute runs (odd and even
# lengths, padded to 16 bits), deltas, end-of-line codes, runs past the width
# and a last row that ends at the end-of-bitmap code without an end-of-line.
def bmp(w, h, bits, comp, colours, data):
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in colours)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, comp, len(data), 2835, 2835, len(colours), 0)
    return b'BM' + struct.pack('<IHHI', 14 + len(info) + len(table) + len(data), 0, 0,
                               14 + len(info) + len(table)) + info + table + data

colours8 = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0),
            (0, 255, 255), (255, 0, 255), (128, 128, 128), (255, 255, 255), (128, 0, 0)]
rle8 = bytes([3, 5,  0, 3, 1, 2, 3, 0,  3, 4,  0, 0,      # row 0: run, odd absolute + pad, run
              0, 2, 2, 1,                                   # delta: 2 right, 1 up (row 1 skipped)
              0, 4, 9, 8, 7, 6,  0, 0,                      # row 2 from x 2: even absolute
              10, 1,                                        # row 3: run of 10 past the width 9
              0, 1])                                        # end of bitmap
open('rle8_hand.bmp', 'wb').write(bmp(9, 4, 8, 1, colours8, rle8))

colours4 = [(i * 17, 255 - i * 17, (i * 53) % 256) for i in range(16)]
rle4 = bytes([7, 0x12,  0, 5, 0x34, 0x56, 0x70, 0,  1, 0xAB,  0, 0,   # row 0: run, absolute 5 + pad, run
              0, 2, 3, 1,                                             # delta: 3 right, 1 up
              0, 3, 0xCD, 0xE0,  0, 0,                                # row 2 from x 3: absolute 3, no pad
              13, 0xF0,  0, 0,                                        # row 3: alternating run
              0, 4, 0x12, 0x34,  0, 0,                                # row 4: absolute 4
              0, 1])
open('rle4_hand.bmp', 'wb').write(bmp(13, 5, 4, 2, colours4, rle4))

# Run-length files whose colour-table entry 0 is not black, so that the pixels
# the codes skip, the rows a delta passes over and the rows the data does not
# reach show it; one stored top-down (the library's BMP codec reads those, the
# platform bitmap refuses them).
colours0 = [(200, 30, 30)] + [(i * 15, 255 - i * 15, (i * 97) % 256) for i in range(1, 16)]
rle8 = bytes([0, 3, 4, 5, 6, 0,  2, 3,  0, 0,    # row 0: odd absolute run + pad, run
              1, 8,                              # row 1 from x 0
              0, 2, 2, 2,                        # delta: 2 right, 2 on (row 2 passed over)
              2, 9,  0, 0,                       # row 3 from x 3
              0, 1])                             # end of bitmap in row 4; row 5 not reached
open('rle8_skip.bmp', 'wb').write(bmp(5, 6, 8, 1, colours0, rle8))
rle4 = bytes([0, 5, 0x12, 0x34, 0x50, 0,  0, 0,  # row 0 (the top): absolute 5 + pad
              0, 2, 3, 1,                        # delta: 3 right, 1 on (row 1 passed over)
              3, 0xAB,  0, 0,                    # row 2 from x 3
              7, 0xCD,  0, 1])                   # row 3, then end of bitmap
open('rle4_topdown.bmp', 'wb').write(bmp(7, -4, 4, 2, colours0, rle4))
PY
rm -f rgb565_v5.bmp rgb565_big_v5.bmp

# The expected pixels: ImageMagick's own decoding of each file.
for f in rle8_im os2_24 os2_8 os2_4 os2_1 rgb565_table rgb565_table_big rle8_hand rle4_hand rle4_topdown; do
  convert "$f.bmp" -depth 8 "$f.ppm"
done
# Codes that end before the last row make ImageMagick warn of an unexpected
# end of file (exit status 1); the picture it writes is the same as for the file
# followed by zero bytes, which it reads without a warning.
convert rle8_skip.bmp -depth 8 rle8_skip.ppm || test -s rle8_skip.ppm
rm -f picture.png
