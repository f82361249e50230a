#!/usr/bin/python3
"""Writes the expected results of the photo tests of the resampler.

An independent model of the two routines, written from their formulas and
not from the C++ code:

- Lanczos3 through the two-pass kernel resampler: contributor weights
  Round(kernel x 256) (halves to even) with the kernel stretched by 1/scale
  when reducing, scale (w - 1) / (W - 1), mirrored edges (j < 0 -> -j,
  j >= N -> 2N - 1 - j), integer sums divided by the weight sum and
  rounded to the nearest integer (halves up), clamped to 0..255; the
  horizontal pass first.
- Bicubic reduction through the area-coverage resampler: on an axis that
  reduces every piece of a source pixel is valued at that pixel, so the
  result is the exact area mean, computed here in rational arithmetic and
  rounded halves to even.

Run from the repository root:
  /usr/bin/python3 tests/processing/resample/make_photo_reference.py
"""
import math
import os
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTOS = os.path.join(HERE, "..", "..", "data", "photos")


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6" and parts[3] == b"255"
    w, h = int(parts[1]), int(parts[2])
    pix = parts[4]
    assert len(pix) == w * h * 3
    return w, h, [[list(pix[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]


def write_ppm(path, w, h, rows):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(v for row in rows for px in row for v in px))


def sinc(t):
    if t == 0:
        return 1.0
    x = t * math.pi
    return math.sin(x) / x


def lanczos3(x):
    a = abs(x)
    return sinc(a) * sinc(a / 3.0) if a < 3.0 else 0.0


def contributors(n_src, n_dst, f, support):
    if n_src == 1 or n_dst == 1:
        s = n_dst / n_src
    else:
        s = (n_dst - 1) / (n_src - 1)
    table = []
    for i in range(n_dst):
        c = i / s
        lst = []
        if s >= 1.0:
            for j in range(math.floor(c - support), math.ceil(c + support) + 1):
                w = round(f(c - j) * 256.0)
                if w:
                    lst.append((j, w))
        else:
            width = support / s
            fscale = 1.0 / s
            for j in range(math.floor(c - width), math.ceil(c + width) + 1):
                w = round(f((c - j) / fscale) * 256.0 / fscale)
                if w:
                    lst.append((j, w))
        fixed = []
        for j, w in lst:
            if j < 0:
                j = -j
            if j >= n_src:
                j = 2 * n_src - 1 - j
            fixed.append((min(max(j, 0), n_src - 1), w))
        table.append(fixed)
    return table


def rdiv(a, b):
    """a / b rounded to the nearest integer, halves up (b > 0)."""
    return (2 * a + b) // (2 * b)


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else v


def kernel_resample(W, H, src, w, h):
    ht = contributors(W, w, lanczos3, 3.0)
    mid = []
    for y in range(H):
        row = []
        for lst in ht:
            wsum = sum(wt for _, wt in lst) or 256
            row.append([clamp(rdiv(sum(wt * src[y][j][c] for j, wt in lst), wsum)) for c in range(3)])
        mid.append(row)
    vt = contributors(H, h, lanczos3, 3.0)
    out = []
    for lst in vt:
        wsum = sum(wt for _, wt in lst)
        row = []
        for x in range(w):
            px = []
            for c in range(3):
                s = sum(wt * mid[j][x][c] for j, wt in lst)
                px.append(clamp(rdiv(s, wsum)) if wsum else clamp(((s & 0xFFFFFFFF) + 128) >> 8))
            row.append(px)
        out.append(row)
    return out


def area_mean(W, H, src, w, h):
    xr, yr = Fraction(W, w), Fraction(H, h)

    def cover(n, r, i):
        lo, hi = i * r, (i + 1) * r
        res = []
        for k in range(math.floor(lo), min(math.ceil(hi), n)):
            part = min(hi, k + 1) - max(lo, k)
            if part > 0:
                res.append((k, part))
        return res

    out = []
    for j in range(h):
        ys = cover(H, yr, j)
        row = []
        for i in range(w):
            xs = cover(W, xr, i)
            px = []
            for c in range(3):
                total = sum(fy * fx * src[y][x][c] for y, fy in ys for x, fx in xs) / (xr * yr)
                px.append(clamp(round(total)))
            row.append(px)
        out.append(row)
    return out


def main():
    W, H, src = read_ppm(os.path.join(PHOTOS, "coffee_256x192.ppm"))
    write_ppm(os.path.join(PHOTOS, "coffee_lanczos3_100x75.ppm"), 100, 75, kernel_resample(W, H, src, 100, 75))
    write_ppm(os.path.join(PHOTOS, "coffee_area_100x75.ppm"), 100, 75, area_mean(W, H, src, 100, 75))


if __name__ == "__main__":
    main()
