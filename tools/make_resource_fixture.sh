#!/usr/bin/env bash
# Regenerates tests/data/resources/fixture.dll, the resource-only module the
# resource extractor's tests read, from tests/data/resources/fixture.rc and
# the icon, cursor and data files this script draws next to it.
#
# Needs python3 and the MinGW-w64 binutils (Debian package
# binutils-mingw-w64-x86-64: x86_64-w64-mingw32-windres and -ld). The tests
# use the checked-in module, so neither the build nor CI needs these tools.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/data/resources"
prefix=${MINGW_PREFIX:-x86_64-w64-mingw32}
for tool in "$prefix-windres" "$prefix-ld" python3; do
  command -v "$tool" >/dev/null || {
    echo "make_resource_fixture: $tool not found (apt-get install binutils-mingw-w64-x86-64 python3)" >&2
    exit 1
  }
done

python3 - "$out" <<'PY'
import struct, sys, zlib

out = sys.argv[1]

def bmp_frame(w, h, bits, pixel, palette=()):
    """An icon or cursor image in the DIB layout: the header (height doubled),
    the colour table, the colour rows and the 1-bit AND mask, all bottom-up.
    pixel(x, y) gives a palette index, or (b, g, r, a) for 32 bits; the mask
    is set (transparent) where mask(x, y) says so."""
    row = ((w * bits + 31) // 32) * 4
    mrow = ((w + 31) // 32) * 4
    data = struct.pack('<IiiHHIIiiII', 40, w, 2 * h, 1, bits, 0, (row + mrow) * h, 0, 0,
                       len(palette), 0)
    for b, g, r in palette:
        data += bytes((b, g, r, 0))
    xor = bytearray()
    for y in reversed(range(h)):
        line = bytearray(row)
        for x in range(w):
            v = pixel(x, y)
            if bits == 32:
                line[4 * x:4 * x + 4] = bytes(v)
            elif bits == 4:
                line[x // 2] |= v << (4 if x % 2 == 0 else 0)
            elif bits == 1:
                line[x // 8] |= v << (7 - x % 8)
        xor += line
    mask = bytearray()
    for y in reversed(range(h)):
        line = bytearray(mrow)
        for x in range(w):
            # Transparent outside a circle.
            cx, cy = x - (w - 1) / 2, y - (h - 1) / 2
            if cx * cx + cy * cy > (w / 2) ** 2:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return data + bytes(xor) + bytes(mask)

def png(w, h, pixel):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw += bytes(pixel(x, y))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))

def group_file(kind, frames):
    """An .ico (kind 1) or .cur (kind 2) file: frames are (w, h, colours,
    word4, word6, data); for icons word4/word6 are planes and bit count, for
    cursors the hot spot."""
    head = struct.pack('<HHH', 0, kind, len(frames))
    offset = 6 + 16 * len(frames)
    entries, blobs = b'', b''
    for w, h, colours, w4, w6, data in frames:
        entries += struct.pack('<BBBBHHII', w & 0xFF, h & 0xFF, colours, 0, w4, w6, len(data), offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs

# Icon: a 16 x 16 32-bit frame (a blue disc), a 32 x 32 4-bit frame (stripes)
# and a 256 x 256 PNG frame (an orange disc; flat colour keeps the file small).
f16 = bmp_frame(16, 16, 32, lambda x, y: (200, 80, 20, 255))
vga = [(0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
       (128, 128, 0), (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0),
       (0, 255, 255), (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]
f32 = bmp_frame(32, 32, 4, lambda x, y: (x // 4 + y // 8) % 16, vga)
f256 = png(256, 256, lambda x, y: (255, 140, 0, 255 if (x - 128) ** 2 + (y - 128) ** 2 < 128 ** 2 else 0))
with open(f'{out}/fixture.ico', 'wb') as f:
    f.write(group_file(1, [(16, 16, 0, 1, 32, f16), (32, 32, 16, 1, 4, f32), (256, 256, 0, 1, 32, f256)]))

# Cursor: one 32 x 32 1-bit frame (a cross) with its hot spot at (15, 15).
cross = bmp_frame(32, 32, 1, lambda x, y: 1 if x == 15 or y == 15 else 0, [(0, 0, 0), (255, 255, 255)])
with open(f'{out}/fixture.cur', 'wb') as f:
    f.write(group_file(2, [(32, 32, 2, 15, 15, cross)]))

# An icon image that no group refers to (stored as a bare resource of the
# icon type), and two data blobs.
with open(f'{out}/orphan.bin', 'wb') as f:
    f.write(bmp_frame(8, 8, 1, lambda x, y: (x + y) % 2, [(0, 0, 0), (255, 255, 255)]))
with open(f'{out}/data1.bin', 'wb') as f:
    f.write(b'first data resource\n')
with open(f'{out}/data2.bin', 'wb') as f:
    f.write(bytes(range(256)) * 2)
with open(f'{out}/picture.png', 'wb') as f:
    f.write(png(4, 4, lambda x, y: (255 * (x % 2), 255 * (y % 2), 0, 255)))
PY

cd "$out"
# The host C preprocessor is enough for this .rc (no MinGW compiler needed).
"$prefix-windres" --preprocessor=cpp --input-format=rc --output-format=coff -o fixture.res.o fixture.rc
# A resource-only library: no code, no entry point, no imports.
"$prefix-ld" --dll --no-insert-timestamp -e 0 -s -o fixture.dll fixture.res.o
rm -f fixture.res.o
echo "wrote $out/fixture.dll ($(stat -c %s fixture.dll) bytes)"
