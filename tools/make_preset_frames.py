#!/usr/bin/env python3
"""Draws the four preset thumbnail frames of the image views.

The frames are our own drawings: simple picture frames whose opening (the
rectangle the thumbnail goes into) is transparent or white. Run from the
repository root; writes imaging/views/frames/frame0.png .. frame3.png.
Each picture keeps the size and PNG kind the grid expects:
  0  162 x 159  8-bit RGBA     opening (18, 29)-(140, 119)
  1  112 x 100  8-bit RGB      opening (13, 1)-(95, 98)
  2  163 x 108  palette        opening (30, 14)-(147, 92)
  3  150 x 150  palette        opening (17, 17)-(131, 131)
"""
import math
import struct
import zlib
from pathlib import Path


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, colour_type, rows, palette=None):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    out += chunk(b"IDAT", zlib.compress(raw, 9))
    out += chunk(b"IEND", b"")
    Path(path).write_bytes(out)


def frame0():
    # A gilded frame with rounded outer corners and a soft shadow; the
    # opening is transparent.
    w, h, (l, t, r, b) = 162, 159, (18, 29, 140, 119)
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            inside = l <= x < r and t <= y < b
            # Outer rounded corners (radius 12) stay transparent.
            cx = min(max(x, 12), w - 13)
            cy = min(max(y, 12), h - 13)
            outside = math.hypot(x - cx, y - cy) > 12
            if inside or outside:
                row += [0, 0, 0, 0]
                continue
            d = min(x, y, w - 1 - x, h - 1 - y)
            edge = min(abs(x - (l - 1)), abs(x - r), abs(y - (t - 1)), abs(y - b))
            shade = 150 + int(60 * math.sin((x + y) / 9.0))
            if d < 3 or edge < 3:
                row += [110, 80, 20, 255]
            else:
                row += [min(255, shade + 60), min(255, shade + 30), 40, 255]
        rows.append(row)
    write_png("imaging/views/frames/frame0.png", w, h, 6, rows)


def frame1():
    # A plain wooden frame: dark rim, lighter bevel; the opening is white.
    w, h, (l, t, r, b) = 112, 100, (13, 1, 95, 98)
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if l <= x < r and t <= y < b:
                row += [255, 255, 255]
            elif x in (0, w - 1) or y in (0, h - 1):
                row += [60, 35, 15]
            elif x < l and x >= l - 3 or x >= r and x < r + 3:
                row += [200, 160, 110]
            else:
                grain = 20 if (y // 3) % 2 else 0
                row += [140 + grain, 95 + grain, 50]
        rows.append(row)
    write_png("imaging/views/frames/frame1.png", w, h, 2, rows)


def frame2():
    # A film strip: black band with sprocket holes, white opening.
    w, h, (l, t, r, b) = 163, 108, (30, 14, 147, 92)
    palette = [(0, 0, 0), (255, 255, 255), (90, 90, 90), (200, 200, 200)]
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if l <= x < r and t <= y < b:
                row.append(1)
            elif (y < t or y >= b) and (x % 12) in range(3, 9) and (y % (h - 8)) in range(3, 8):
                row.append(3)
            elif x in (l - 1, r) or y in (t - 1, b):
                row.append(2)
            else:
                row.append(0)
        rows.append(row)
    write_png("imaging/views/frames/frame2.png", w, h, 3, rows, palette)


def frame3():
    # A square passe-partout: grey border, cream mat with a thin line, white
    # opening.
    w, h, (l, t, r, b) = 150, 150, (17, 17, 131, 131)
    palette = [(96, 96, 110), (240, 232, 210), (170, 150, 120), (255, 255, 255)]
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if l <= x < r and t <= y < b:
                row.append(3)
            elif min(x, y, w - 1 - x, h - 1 - y) < 6:
                row.append(0)
            elif min(x, y, w - 1 - x, h - 1 - y) == 10:
                row.append(2)
            else:
                row.append(1)
        rows.append(row)
    write_png("imaging/views/frames/frame3.png", w, h, 3, rows, palette)


if __name__ == "__main__":
    frame0()
    frame1()
    frame2()
    frame3()
