#!/usr/bin/env python3
"""Writes the camera RAW fixtures of tests/data/formats/raw: tiny DNG files
(TIFF with a colour filter array) made here, and LibRaw's own decodes of
them by dcraw_emu (libraw-bin) with linear 16-bit output, quick
interpolation and no automatic brightness, as 16-bit PPM files.

  cfa.dng        32 x 24 RGGB, 12-bit samples; a smooth colour ramp
  cfa_fuji.dng   the same with the maker "FUJIFILM"
  cfa_tall.dng   the same with DefaultScale 1 : 2 (pixels twice as high)
  cfa_preview.dng  the same behind an IFD 0 that holds a 16 x 12 RGB preview

Run: /usr/bin/python3 tools/make_raw_fixtures.py
"""
import os
import shutil
import struct
import subprocess
import tempfile

import numpy as np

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


def raw_entries(make, strip_at, scale):
    e = [(254, LONG, [0]), (256, LONG, [W]), (257, LONG, [H]), (258, SHORT, [16]), (259, SHORT, [1]),
         (262, SHORT, [32803]), (271, ASCII, make), (272, ASCII, "Test Camera"), (273, LONG, [strip_at]),
         (277, SHORT, [1]), (278, LONG, [H]), (279, LONG, [cfa.nbytes]), (284, SHORT, [1]),
         (33421, SHORT, [2, 2]), (33422, BYTE, [0, 1, 1, 2]), (50706, BYTE, [1, 4, 0, 0]),
         (50708, ASCII, make + " Test Camera"), (50717, SHORT, [4095]),
         (50721, SRATIONAL, [(1, 1), (0, 1), (0, 1), (0, 1), (1, 1), (0, 1), (0, 1), (0, 1), (1, 1)]),
         (50728, RATIONAL, [(1, 2), (1, 1), (2, 3)]), (50778, SHORT, [21])]
    if scale:
        e.append((50718, RATIONAL, [(1, 1), (2, 1)]))
    return e


def write_dng(path, make="TESTMAKER", scale=False, preview=False):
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
        body += ifd(raw_entries(make, strip_at, scale), 8)
        body = body.ljust(strip_at, b"\0") + cfa.tobytes()
    with open(path, "wb") as f:
        f.write(body)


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
dcraw_emu(os.path.join(out, "cfa.dng"), os.path.join(out, "cfa_linear.ppm"))
dcraw_emu(os.path.join(out, "cfa.dng"), os.path.join(out, "cfa_linear_half.ppm"), "-h")
dcraw_emu(os.path.join(out, "cfa.dng"), os.path.join(out, "cfa_linear_camerawb.ppm"), "-w")
dcraw_emu(os.path.join(out, "cfa_fuji.dng"), os.path.join(out, "cfa_fuji_linear.ppm"))
print("written to", out)
