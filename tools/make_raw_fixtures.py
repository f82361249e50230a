#!/usr/bin/env python3
"""Writes the camera RAW fixtures of tests/data/formats/raw: tiny DNG files
(TIFF with a colour filter array) made here, and LibRaw's own decodes of
them by dcraw_emu (libraw-bin) with linear 16-bit output, quick
interpolation and no automatic brightness, as 16-bit PPM files.

  cfa.dng        32 x 24 RGGB, 12-bit samples; a smooth colour ramp
  cfa_fuji.dng   the same with the maker "FUJIFILM"
  cfa_tall.dng   the same with DefaultScale 1 : 2 (pixels twice as high)
  cfa_preview.dng  the same behind an IFD 0 that holds a 16 x 12 RGB preview
  cfa_makernote.dng  cfa.dng as a Canon EOS 10D with the camera's
                 little-endian maker note (camera settings, shot information,
                 image type, file number, owner, serial number) in
                 DNGPrivateData, its offsets counting from its original place
  nodata.dng     a DNG without its sensor data (as sample files that keep
                 only the metadata are): the tags of a 256 x 192 sensor in
                 lossless JPEG whose one strip would start where the file
                 ends (LibRaw's decoder writes none of the sensor's values)
  ciff.crw       a Canon CIFF file: 64 x 48 10-bit sensor values in the
                 compressed form of decoder table 0 (a ramp, a lighter
                 square, a flat band), the make and model, sensor and image
                 information (rotation 90), capture time, owner, firmware,
                 description, focal length, serial number, the camera
                 settings and shot records and a 16 x 12 JPEG preview with
                 an EXIF block of its own
  ciff_linear.ppm  dcraw_emu's linear decode of ciff.crw (not turned)

The script checks that LibRaw's unprocessed_raw gives back the sensor values
it wrote into ciff.crw.

Run: /usr/bin/python3 tools/make_raw_fixtures.py
"""
import io
import os
import shutil
import struct
import subprocess
import tempfile

import numpy as np
from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "tests", "data", "formats", "raw")
os.makedirs(out, exist_ok=True)

W, H = 32, 24
y, x = np.mgrid[0:H, 0:W]
red = 300 + x * 100 + y * 20
green = 500 + y * 120
blue = 3500 - x * 90 - y * 30
cfa = np.where((y % 2 == 0) & (x % 2 == 0), red,
               np.where((y % 2 == 1) & (x % 2 == 1), blue, green)).astype("<u2")

SHORT, LONG, ASCII, RATIONAL, SRATIONAL, BYTE = 3, 4, 2, 5, 10, 1


def ifd(entries, data_at, next_ifd=0):
    """One directory (sorted entries) at its offset; values that do not fit
    4 bytes go after it. Returns the directory bytes and its out-of-line data."""
    entries = sorted(entries, key=lambda e: e[0])
    head = struct.pack("<H", len(entries))
    extra = b""
    extra_at = data_at + 2 + 12 * len(entries) + 4
    for tag, typ, values in entries:
        if typ == ASCII:
            raw = values.encode() + b"\0"
            count = len(raw)
        elif typ in (RATIONAL, SRATIONAL):
            raw = b"".join(struct.pack("<ii" if typ == SRATIONAL else "<II", *v) for v in values)
            count = len(values)
        else:
            fmt = {SHORT: "<H", LONG: "<I", BYTE: "<B"}[typ]
            raw = b"".join(struct.pack(fmt, v) for v in values)
            count = len(values)
        if len(raw) <= 4:
            head += struct.pack("<HHI", tag, typ, count) + raw.ljust(4, b"\0")
        else:
            head += struct.pack("<HHII", tag, typ, count, extra_at + len(extra))
            extra += raw + (b"\0" if len(raw) % 2 else b"")
    head += struct.pack("<I", next_ifd)
    return head + extra


def raw_entries(make, strip_at, scale, model="Test Camera", size=(W, H), compression=1, strip_bytes=cfa.nbytes):
    w, h = size
    e = [(254, LONG, [0]), (256, LONG, [w]), (257, LONG, [h]), (258, SHORT, [16]), (259, SHORT, [compression]),
         (262, SHORT, [32803]), (271, ASCII, make), (272, ASCII, model), (273, LONG, [strip_at]),
         (277, SHORT, [1]), (278, LONG, [h]), (279, LONG, [strip_bytes]), (284, SHORT, [1]),
         (33421, SHORT, [2, 2]), (33422, BYTE, [0, 1, 1, 2]), (50706, BYTE, [1, 4, 0, 0]),
         (50708, ASCII, make + " " + model), (50717, SHORT, [4095]),
         (50721, SRATIONAL, [(1, 1), (0, 1), (0, 1), (0, 1), (1, 1), (0, 1), (0, 1), (0, 1), (1, 1)]),
         (50728, RATIONAL, [(1, 2), (1, 1), (2, 3)]), (50778, SHORT, [21])]
    if scale:
        e.append((50718, RATIONAL, [(1, 1), (2, 1)]))
    return e


def write_dng(path, make="TESTMAKER", scale=False, preview=False, model="Test Camera", extra=()):
    strip_at = 4096
    body = bytearray(b"II*\0" + struct.pack("<I", 8))
    if preview:
        prev = np.zeros((12, 16, 3), np.uint8)
        prev[..., 0], prev[..., 1], prev[..., 2] = 200, 100, 50
        prev_at = strip_at + cfa.nbytes
        sub_at = 2048
        e0 = [(254, LONG, [1]), (256, LONG, [16]), (257, LONG, [12]), (258, SHORT, [8, 8, 8]), (259, SHORT, [1]),
              (262, SHORT, [2]), (271, ASCII, make), (272, ASCII, "Test Camera"), (273, LONG, [prev_at]),
              (277, SHORT, [3]), (278, LONG, [12]), (279, LONG, [prev.nbytes]), (284, SHORT, [1]),
              (330, LONG, [sub_at]), (50706, BYTE, [1, 4, 0, 0]), (50708, ASCII, make + " Test Camera"),
              (50721, SRATIONAL, [(1, 1), (0, 1), (0, 1), (0, 1), (1, 1), (0, 1), (0, 1), (0, 1), (1, 1)]),
              (50728, RATIONAL, [(1, 2), (1, 1), (2, 3)]), (50778, SHORT, [21])]
        body += ifd(e0, 8)
        body = body.ljust(sub_at, b"\0")
        body += ifd([e for e in raw_entries(make, strip_at, scale) if e[0] not in (271, 272, 50706, 50708, 50721,
                                                                                  50728, 50778)], sub_at)
        body = body.ljust(strip_at, b"\0") + cfa.tobytes() + prev.tobytes()
    else:
        body += ifd(raw_entries(make, strip_at, scale, model) + list(extra), 8)
        body = body.ljust(strip_at, b"\0") + cfa.tobytes()
    with open(path, "wb") as f:
        f.write(body)


def write_nodata_dng(path):
    """The IFD of a 256 x 192 lossless-JPEG (compression 7) sensor whose
    strip of 65536 bytes would start at the file's end."""
    body = bytearray(b"II*\0" + struct.pack("<I", 8))
    entries = raw_entries("TESTMAKER", 0, False, size=(256, 192), compression=7, strip_bytes=65536)
    size = len(body) + len(ifd(entries, 8))
    body += ifd(raw_entries("TESTMAKER", size, False, size=(256, 192), compression=7, strip_bytes=65536), 8)
    assert len(body) == size
    with open(path, "wb") as f:
        f.write(body)


# --- A Canon CIFF (CRW) file -------------------------------------------------

DC_TREE = bytes([0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + bytes.fromhex(
    "04 03 05 06 02 07 01 08 09 00 0a 0b ff")
AC_TREE = bytes.fromhex("00 02 02 02 01 04 02 01 02 05 01 01 00 00 00 8b") + bytes.fromhex(
    "03 04 02 05 01 06 07 08 12 13 11 14 09 15 22 00 21 16 0a f0 23 17 24 31 32 18 19 33 25 41 34 42"
    "35 51 36 37 38 29 79 26 1a 39 56 57 28 27 52 55 58 43 76 59 77 54 61 f9 71 78 75 96 97 49 b7 53"
    "d7 74 b6 98 47 48 95 69 99 91 fa b8 68 b5 b9 d6 f7 d8 67 46 45 94 89 f8 81 d5 f6 b4 88 b1 2a 44"
    "72 d9 87 66 d4 f5 3a a7 73 a9 a8 86 62 c7 65 c8 c9 a1 f4 d1 e9 5a 92 85 a6 e7 93 e8 c1 c6 7a 64"
    "e1 4a 6a e6 b3 f1 d3 a5 8a b2 9a ba 84 a4 63 e5 c5 f3 d2 c4 82 aa da e4 f2 ca 83 a3 a2 c3 ea c2"
    "e2 e3")


def canonical(tree):
    """Symbol -> (code, length) of a JPEG-style tree."""
    counts, symbols = tree[:16], tree[16:]
    assert len(symbols) == sum(counts)
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i) & 1
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)  # stuffing
                self.acc, self.n = 0, 0

    def end(self):
        if self.n:
            self.put(0, 8 - self.n)
        return bytes(self.out)


def magnitude(d):
    """JPEG's length and bits of a difference."""
    if d == 0:
        return 0, 0
    length = abs(d).bit_length()
    return length, d if d > 0 else d + (1 << length) - 1


def compress(pixels, width, height):
    """The sensor values (rows of width values below 1024) as the compressed
    stream: blocks of 64 values; per block a difference of the first value
    (against the block before's) from the first tree, then runs of zeros and
    differences from the second; each value is the one two columns before
    (512 at a row's start) plus its difference."""
    assert width % 8 == 0 and height % 8 == 0
    dc, ac = canonical(DC_TREE), canonical(AC_TREE)
    bits, carry, flat = Bits(), 0, [v for row in pixels for v in row]
    base = [512, 512]
    for block in range(len(flat) // 64):
        diff = []
        for i in range(64):
            g = block * 64 + i
            if g % width == 0:
                base = [512, 512]
            v = flat[g]
            assert 0 <= v < 1024
            diff.append(v - base[i & 1])
            base[i & 1] = v
        first = diff[0] - carry
        carry = diff[0]
        length, value = magnitude(first)
        bits.put(*dc[length])
        bits.put(value, length)
        last = 0
        for i in range(1, 64):
            if diff[i] == 0:
                continue
            run = i - last - 1
            while run > 15:  # 0xF0: sixteen zeros
                bits.put(*ac[0xF0])
                run -= 16
            length, value = magnitude(diff[i])
            bits.put(*ac[run << 4 | length])  # a run the tree lacks raises here
            bits.put(value, length)
            last = i
        if last != 63:
            bits.put(*ac[0x00])  # the block's end
    return bits.end()


def heap(entries):
    """A CIFF heap: the records' data, then the directory (count, 10-byte
    entries) and the directory's offset in the last 4 bytes. Entries:
    (type, data); a type with bit 14 set holds its 8 bytes in the entry."""
    body, dirents = bytearray(), []
    for typ, data in entries:
        if typ >> 14 == 1:
            assert len(data) == 8
            dirents.append(struct.pack("<H", typ) + data)
        else:
            dirents.append(struct.pack("<HII", typ, len(data), len(body)))
            body += data
            if len(body) % 2:
                body.append(0)
    at = len(body)
    body += struct.pack("<H", len(dirents)) + b"".join(dirents)
    return bytes(body + struct.pack("<I", at))


def write_crw(path, W=64, H=48):
    # Sensor values, 10 bits: a ramp with a lighter square, and a flat band
    # (runs of equal values) at the bottom.
    pixels = [[(200 + 6 * x + 3 * y + (250 if 16 <= x < 40 and 12 <= y < 30 else 0) if y < 40 or x < 8 else 700)
               + (x & 1) * 17 for x in range(W)] for y in range(H)]
    stream = compress(pixels, W, H)
    # The decoder reads the stream from byte 540, and takes the data to have
    # no "low bits" section only when the bytes from 540 to 16383 hold a
    # stuffed 0xFF (FF 00) and no FF followed by anything else: the record
    # spans those bytes and holds a stuffed 0xFF after the stream.
    raw = bytearray(514) + stream + bytes(16) + b"\xff\x00"
    raw += bytes(max(0, 16384 + 64 - 26 - len(raw)))
    text = lambda s: s.encode() + b"\0"
    timestamp = 1058538336  # 2003-07-18 14:25:36, the camera's local time
    settings = struct.pack("<6H", 12, 1, 0, 4, 0, 7)
    shot = struct.pack("<3H", 6, 0, 160)
    exif_info = heap([
        (0x102D, settings),
        (0x102A, shot),
        (0x1031, struct.pack("<17H", 34, W, H, 0, 0, 0, 0, W - 1, H - 1, *[0] * 8)),
        (0x1835, struct.pack("<I", 0)),
        (0x5029, struct.pack("<4H", 1, 35, 888, 591)),
        (0x580B, struct.pack("<II", 560301234, 0)),
    ])
    props = heap([
        (0x0805, text("A test picture").ljust(32, b"\0")),
        (0x080A, text("Canon") + text("Canon EOS D30")),
        (0x080B, text("Firmware Version 1.0.4")),
        (0x0810, text("Jane Tester").ljust(32, b"\0")),
        (0x180E, struct.pack("<III", timestamp, 0, 0)),
        (0x1810, struct.pack("<IIfiIII", W, H, 1.0, 90, 10, 48, 0)),
        (0x300B, exif_info),
    ])
    # An embedded preview whose own EXIF block (a TIFF header) names no camera.
    preview = io.BytesIO()
    exif = Image.Exif()
    exif[0x0131] = "Preview writer"
    Image.new("RGB", (16, 12), (200, 100, 50)).save(preview, "JPEG", quality=90, exif=exif.tobytes())
    root = heap([(0x2005, bytes(raw)), (0x2008, preview.getvalue()), (0x300A, props)])
    head = b"II" + struct.pack("<I", 26) + b"HEAPCCDR" + struct.pack("<I", 0x00010002) + bytes(8)
    data = head + root
    assert data[540:540 + len(stream)] == stream
    window = data[540:16384]
    assert b"\xff\x00" in window and all(window[i + 1] == 0 for i in range(len(window) - 1) if window[i] == 0xFF)
    with open(path, "wb") as f:
        f.write(data)
    return pixels


def check_sensor_values(path, pixels):
    """Fails unless LibRaw unpacks the file to the values given (its
    unprocessed_raw writes them as a 16-bit PGM)."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in" + os.path.splitext(path)[1])
        shutil.copy(path, src)
        subprocess.run(["unprocessed_raw", src], check=True, stdout=subprocess.DEVNULL)
        with open(src + ".pgm", "rb") as f:
            pgm = f.read()
    head = pgm.split(b"\n", 3)
    w, h = map(int, head[1].split())
    values = struct.unpack(">%dH" % (w * h), head[3][:2 * w * h])
    got = [list(values[y * w:(y + 1) * w]) for y in range(h)]
    assert got == pixels, "LibRaw does not unpack the values written to " + path


# --- A DNG whose private data hold the camera's maker note -------------------


def canon_note(at):
    """A little-endian maker note of Canon's layout as it stood at offset at
    of its original EXIF block: a directory whose out-of-line values' offsets
    count from that block's TIFF header."""
    settings = struct.pack("<23H", 46, 1, 0, 4, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x8000, 0, 0, 0, 0)
    shot = struct.pack("<8H", 16, 0, 160, 0, 0, 0, 0, 0)
    image_type = b"CRW:EOS 10D CMOS RAW\0"
    owner = b"Jane Tester".ljust(32, b"\0")
    entries = [(0x0001, SHORT, len(settings) // 2, settings), (0x0004, SHORT, len(shot) // 2, shot),
               (0x0006, ASCII, len(image_type), image_type), (0x0008, LONG, 1, struct.pack("<I", 1001234)),
               (0x0009, ASCII, len(owner), owner), (0x000C, LONG, 1, struct.pack("<I", 560301234))]
    data_at = 2 + 12 * len(entries) + 4
    head, data = struct.pack("<H", len(entries)), b""
    for tag, typ, count, raw in entries:
        if len(raw) <= 4:
            head += struct.pack("<HHI", tag, typ, count) + raw.ljust(4, b"\0")
        else:
            head += struct.pack("<HHII", tag, typ, count, at + data_at + len(data))
            data += raw + (b"\0" if len(raw) % 2 else b"")
    return head + struct.pack("<I", 0) + data


def dng_private_data(note, order, at):
    """DNGPrivateData holding the maker note: "Adobe", then the "MakN" chunk
    (its length big-endian): the original byte order, the note's original
    offset (big-endian) and the note."""
    makn = order + struct.pack(">I", at) + note
    return b"Adobe\0" + b"MakN" + struct.pack(">I", len(makn)) + makn


def dcraw_emu(dng, ppm, *opts):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.dng")
        shutil.copy(dng, src)
        subprocess.run(["dcraw_emu", "-4", "-q", "0", "-j", *opts, src], check=True)
        shutil.move(src + ".ppm", ppm)


write_dng(os.path.join(out, "cfa.dng"))
write_dng(os.path.join(out, "cfa_fuji.dng"), make="FUJIFILM")
write_dng(os.path.join(out, "cfa_tall.dng"), scale=True)
write_dng(os.path.join(out, "cfa_preview.dng"), preview=True)
crw_pixels = write_crw(os.path.join(out, "ciff.crw"))
note_at = 0x2A6  # where the note stood in the camera's own file
write_dng(os.path.join(out, "cfa_makernote.dng"), make="Canon", model="EOS 10D",
          extra=[(50740, BYTE, list(dng_private_data(canon_note(note_at), b"II", note_at)))])
write_nodata_dng(os.path.join(out, "nodata.dng"))
dcraw_emu(os.path.join(out, "cfa.dng"), os.path.join(out, "cfa_linear.ppm"))
dcraw_emu(os.path.join(out, "cfa.dng"), os.path.join(out, "cfa_linear_half.ppm"), "-h")
dcraw_emu(os.path.join(out, "cfa.dng"), os.path.join(out, "cfa_linear_camerawb.ppm"), "-w")
dcraw_emu(os.path.join(out, "cfa_fuji.dng"), os.path.join(out, "cfa_fuji_linear.ppm"))
dcraw_emu(os.path.join(out, "ciff.crw"), os.path.join(out, "ciff_linear.ppm"), "-t", "0")
check_sensor_values(os.path.join(out, "ciff.crw"), crw_pixels)
print("written to", out)
