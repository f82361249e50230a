#!/usr/bin/python3
"""Writes the expected results of the photo tests of the linear filters.

An independent model built on scipy.ndimage.correlate with mode='nearest'
(pixels outside the image repeat the border pixels; the kernel is applied
as it stands, its first value at the top-left of the window, not flipped):

- coffee_convolve5x3.ppm: the 5 x 3 kernel KERNEL below with factor 1/21,
  each channel rint(factor x sum) (halves to even) clamped to 0..255.
- coffee_emboss.ppm: the 3 x 3 weights of the "Emboss" filter, each channel
  min(|sum| // 1, 255).

The kernels hold integers, so every sum is exact in double precision
whatever the order of the additions. Run from the repository root:
  /usr/bin/python3 tools/make_convolve_reference.py
"""
import os

import numpy as np
from scipy import ndimage

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PHOTOS = os.path.join(ROOT, "tests", "data", "photos")

KERNEL = np.array([[1, -2, 3, 0, 1],
                   [2, 4, 8, -1, 0],
                   [0, 1, 2, 3, -1]], dtype=np.float64)
FACTOR = 1.0 / 21.0
EMBOSS = np.array([[-1, 0, 1], [-1, 1, 1], [-1, 0, 1]], dtype=np.float64)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6" and parts[3] == b"255"
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][: w * h * 3], dtype=np.uint8).reshape(h, w, 3)


def write_ppm(path, img):
    h, w, _ = img.shape
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(img.astype(np.uint8).tobytes())


def per_channel(img, weights, finish):
    out = np.empty_like(img)
    for ch in range(3):
        s = ndimage.correlate(img[:, :, ch].astype(np.float64), weights, mode="nearest")
        out[:, :, ch] = finish(s)
    return out


def main():
    img = read_ppm(os.path.join(PHOTOS, "coffee_256x192.ppm"))
    conv = per_channel(img, KERNEL, lambda s: np.clip(np.rint(FACTOR * s), 0, 255))
    write_ppm(os.path.join(PHOTOS, "coffee_convolve5x3.ppm"), conv)
    emboss = per_channel(img, EMBOSS, lambda s: np.minimum(np.abs(s), 255))
    write_ppm(os.path.join(PHOTOS, "coffee_emboss.ppm"), emboss)


if __name__ == "__main__":
    main()
