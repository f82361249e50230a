#!/usr/bin/python3
"""Writes the expected result of hiding a payload in the test photograph.

An independent model of the stored layout, written with numpy from the
layout's description and not from the C++ code:

- carrier bytes: the colour bytes of every row, top row first, each pixel's
  bytes in memory order blue, green, red (a PPM stores red, green, blue);
- payload: four zero bytes, the data length as a signed 32-bit little-endian
  integer, then the data; payload byte k occupies carrier bytes 8k .. 8k + 7,
  least significant bit first;
- a carrier byte whose lowest bit differs from the payload bit becomes
  byte + 1, except 255, which becomes 254.

The data is the kind of record text the gallery keeps followed by every byte
value, long enough to run over several rows and over bytes of 255 that
receive a 0 bit. The test writes the same data
with the library and compares the pictures byte for byte, and reads the data
back from this file.

Run from the repository root (needs python3-numpy):
  /usr/bin/python3 tools/make_hiddendata_reference.py
"""
import os

import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PHOTOS = os.path.join(ROOT, "tests", "data", "photos")

# Kept in step with HiddenDataPhoto in tests/processing/procmethods/test_hiddendata.cpp.
RECORD = b"1.25.0.8-640*480$Photos/ana_2012.jpg"
DATA = RECORD + bytes(range(256)) * 19 + bytes(range(255, -1, -1))


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6" and parts[3] == b"255"
    w, h = int(parts[1]), int(parts[2])
    pix = np.frombuffer(parts[4], dtype=np.uint8)
    assert pix.size == w * h * 3
    return pix.reshape(h, w, 3)


def write_ppm(path, rgb):
    h, w, _ = rgb.shape
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(rgb.astype(np.uint8).tobytes())


def hide(rgb, data):
    bgr = rgb[:, :, ::-1].copy()
    carrier = bgr.reshape(-1)  # a view: rows top first, B, G, R per pixel
    header = np.zeros(4, dtype=np.uint8).tobytes() + np.array([len(data)], dtype="<i4").tobytes()
    payload = np.frombuffer(header + data, dtype=np.uint8)
    bits = np.unpackbits(payload, bitorder="little")
    assert bits.size <= carrier.size
    c = carrier[: bits.size]
    differs = (c & 1) != bits
    moved = np.where(c == 255, 254, c.astype(np.int32) + 1).astype(np.uint8)
    print("payload bits %d, carrier bytes changed %d, of them 255 -> 254: %d"
          % (bits.size, int(differs.sum()), int((differs & (c == 255)).sum())))
    c[differs] = moved[differs]
    return bgr[:, :, ::-1]


def main():
    rgb = read_ppm(os.path.join(PHOTOS, "coffee_256x192.ppm"))
    write_ppm(os.path.join(PHOTOS, "coffee_hidden_expected.ppm"), hide(rgb, DATA))


if __name__ == "__main__":
    main()
