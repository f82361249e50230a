#!/usr/bin/python3
"""Writes the expected results of the median, Wallis, morphology, Fourier and
object-separation tests (tests/processing/analysis).

Independent models written from the formulas of the operations, not from the
C++ code: the running-histogram levels of the median filter are scipy's rank
filters over the window, the extreme grey levels of the morphology are
scipy's grey and binary dilations and erosions, the spectrum is numpy's
orthonormal FFT, and the objects are scikit-image's 8-connected labels. The
integer rules are reproduced exactly; the Wallis filter sums in float64
(the routine in extended precision) and the spectrum is computed in double
(the routine in single precision), so their tests allow a difference of 1
in a few pixels.

Input: a 96 x 72 crop (offset 80, 60) of tests/data/photos/coffee_256x192.ppm.
Needs python3-numpy, python3-scipy and python3-skimage. Run from the
repository root:
  /usr/bin/python3 tools/make_analysis_reference.py
"""
import math
import os
import sys

import numpy as np
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_adjust_reference import hsl_to_rgb, read_ppm, rgb_to_hsl, write_ppm  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PHOTOS = os.path.join(ROOT, "tests", "data", "photos")
OUT = os.path.join(PHOTOS, "analysis")


def write_pgm(path, img):
    h, w = img.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(np.ascontiguousarray(img.astype(np.uint8)).tobytes())


def grey(img):
    return (img[..., 0] * 21 + img[..., 1] * 71 + img[..., 2] * 8) // 100


def clamp_trunc(v):
    if not v > 0:
        return 0
    if v >= 255:
        return 255
    return int(v)


# ---------------------------------------------------------------------------
# Median filter

MEDIAN, SHARPEN, EDGE = 0, 1, 2


def levels(gi, q, hx, hy):
    """Level of rank q for every pixel: the first computed pixel of a row takes
    the smallest level with more than q values at or below it (order
    statistic q), the following ones the smallest with at least q (order
    statistic q - 1), as the sliding histogram moves them."""
    count = (2 * hx + 1) * (2 * hy + 1)
    size = (2 * hy + 1, 2 * hx + 1)

    def stat(k):
        if k < 0:
            return np.zeros_like(gi)
        if k >= count:
            return np.full_like(gi, 255)
        return ndimage.rank_filter(gi, rank=int(k), size=size)

    first = stat(q) if q >= 0 else np.zeros_like(gi)
    rest = stat(q - 1) if q >= 1 else np.zeros_like(gi)
    out = rest.copy()
    out[:, hx] = first[:, hx]
    return out


def median_filter(img, wx, wy, bri, con, mul, thr, op):
    h, w, _ = img.shape
    hx, hy, n = wx // 2, wy // 2, wx * wy
    r, g, b = img[..., 0], img[..., 1], img[..., 2]
    gi = (54 * r + 182 * g + 20 * b) >> 8
    bright = (bri - 50) * 5.1
    T = math.trunc(thr * 2.56)
    n4 = n // 4
    q1, q2, q3 = n4, n // 2, 3 * n4
    if op == MEDIAN:
        k = (thr - 50) * 0.02
        q1 = n4 - math.trunc(k * n4)
        q3 = 3 * n4 + math.trunc(k * q1)
    A = C = 0.0
    if op == SHARPEN:
        m = 6.36 - (mul * 0.04 + 1)
        A = (n - 1) * m + 1
        C = 1 / (A - n)
    elif op == EDGE:
        A = n
        C = con * 0.5 / (n - 1)
    out = img.copy() if op != EDGE else np.full_like(img, 255)
    offs = [(dy, dx) for dy in range(-hy, hy + 1) for dx in range(-hx, hx + 1) if (dy, dx) != (0, 0)]
    p25, p50, p75 = (levels(gi, q, hx, hy) for q in (q1, q2, q3))
    for y in range(hy, h - hy):
        for x in range(hx, w - hx - 1):
            win = img[y - hy : y + hy + 1, x - hx : x + hx + 1].reshape(-1, 3)
            mean = np.minimum((win.sum(axis=0) - img[y, x]) // (n - 1), 255)
            cands = np.array([img[y + dy, x + dx] for dy, dx in offs])
            nearest = cands[np.argmin(np.abs(cands - mean).sum(axis=1))]
            R, G, B = (int(v) for v in img[y, x])
            if op == MEDIAN:
                spread, mid = p75[y, x] - p25[y, x], p50[y, x]
                keep = T != 0 and abs(G - mid) < spread and abs(R - mid) < spread and abs(B - mid) < spread
                out[y, x] = img[y, x] if keep else nearest
            elif op == SHARPEN:
                out[y, x] = [clamp_trunc((v * A - int(nv) * n) * C + bright) for v, nv in zip((R, G, B), nearest)]
            else:
                e = clamp_trunc((G * A - int(p50[y, x]) * float(n)) * C + bright)
                out[y, x] = 0 if 255 - e < T else 255
    return out


# ---------------------------------------------------------------------------
# Morphology


def morph_pass(img, W, is_max):
    h, w, _ = img.shape
    gr = grey(img)
    size = (2 * W + 1, 2 * W + 1)
    ext = ndimage.grey_dilation(gr, size=size, mode="nearest") if is_max else ndimage.grey_erosion(gr, size=size, mode="nearest")
    out = img.copy()  # the centre, where nothing passes the starting level
    found = ext == (0 if is_max else 255)
    for dy in range(-W, W + 1):
        ys = np.clip(np.arange(h) + dy, 0, h - 1)
        for dx in range(-W, W + 1):
            xs = np.clip(np.arange(w) + dx, 0, w - 1)
            hit = (gr[ys][:, xs] == ext) & ~found
            out[hit] = img[ys][:, xs][hit]
            found |= hit
    return out


def morph(img, W, kind):
    passes = {"max": [True], "min": [False], "open": [False, True], "close": [True, False]}[kind]
    for p in passes:
        img = morph_pass(img, W, p)
    return img


def binary_morph(white, ws, kinds):
    """white: bool image (True = white). Black is the foreground."""
    h, w = white.shape
    b = ws // 2
    fg = ~white
    fg[: b + 1, :] = False
    fg[h - b - 1 :, :] = False
    fg[:, : b + 1] = False
    fg[:, w - b - 1 :] = False
    k = 2 * b + 1
    for kind in kinds:
        if kind == "dilate":
            res = ndimage.binary_dilation(fg, structure=np.ones((k, k), bool))
        elif ws % 2 == 1:
            res = ndimage.binary_erosion(fg, structure=np.ones((k, k), bool))
        else:
            count = ndimage.convolve(fg.astype(int), np.ones((k, k), int), mode="constant")
            res = fg & (count >= ws * ws)
        nxt = fg.copy()
        nxt[b : h - b, b : w - b] = res[b : h - b, b : w - b]
        fg = nxt
    return ~fg


# ---------------------------------------------------------------------------
# Wallis filter


def wallis(img, winw, winh, mean, stdev, gain, edge, limit, thresholding):
    h, w, _ = img.shape
    Md, Dd, A, alpha, sdmax = mean / 100, stdev * 3 / 100, gain, edge / 100, limit * 6 / 100
    s = min(w, h) + 29
    wx = max(math.trunc(winw / 100 * s), 21)
    wy = max(math.trunc(winh / 100 * s), 21)
    hx, hy = (wx + 1) // 2, (wy + 1) // 2
    P = max(15, hx, hy)  # the border grows with the window (so every pixel is computed)
    pw, ph = w + 2 * P, h + 2 * P
    mx = img.max(axis=2) / 255
    mn = img.min(axis=2) / 255
    L = (mx + mn) / 2
    Lp = np.pad(L, P, mode="edge")
    # Window of padded (row y, column i): rows y - hy .. y - hy + wy - 1,
    # columns i - hx .. i - hx + wx - 1.
    ii = np.zeros((ph + 1, pw + 1))
    ii2 = np.zeros((ph + 1, pw + 1))
    ii[1:, 1:] = Lp.cumsum(0).cumsum(1)
    ii2[1:, 1:] = (Lp * Lp).cumsum(0).cumsum(1)

    def box(t, y0, x0):
        return t[y0 + wy, x0 + wx] - t[y0, x0 + wx] - t[y0 + wy, x0] + t[y0, x0]

    out = img.copy()
    area = wx * wy
    for r in range(h):
        # the last producing padded row that lands on image row r
        ys = [y for y in range(hy, ph - hy) if min(max(y - P, 0), h - 1) == r]
        if not ys:
            continue
        y = max(ys)
        for c in range(w):
            i = max(i for i in range(pw) if min(max(i - P, 0), w - 1) == c)
            px = img[r, c]
            if i < hx or i >= pw - hx:
                out[r, c] = [255, 255, 255] if thresholding else px
                continue
            m = box(ii, y - hy, i - hx) / area
            sd = math.sqrt(box(ii2, y - hy, i - hx) / area - m * m + 1)
            sd = min(sd, sdmax)
            r1 = A * Dd / (A * sd + Dd + 0.00001)
            r0 = (1 - alpha) * m + alpha * Md
            H, S, l = rgb_to_hsl(*(int(v) for v in px))
            l2 = min(max((l - m) * r1 + r0, 0.0), 1.0)
            if thresholding:
                out[r, c] = [255] * 3 if l2 > 0.5 else [0] * 3
            else:
                out[r, c] = hsl_to_rgb(H, S, l2)
    return out


# ---------------------------------------------------------------------------
# Fourier image


def spectrum(img, grayscale):
    h, w, _ = img.shape
    n = 1
    while n < max(w, h):
        n *= 2
    ox, oy = (n - w) // 2, (n - h) // 2
    chans = [grey(img)] if grayscale else [img[..., 0], img[..., 1], img[..., 2]]
    out = np.zeros((n, n, 3), np.int64)
    yy, xx = np.mgrid[0:n, 0:n]
    sign = np.where((xx + yy) % 2 == 1, -1.0, 1.0)
    for k, ch in enumerate(chans):
        sq = np.zeros((n, n), np.float32)
        sq[oy : oy + h, ox : ox + w] = ch
        sq /= np.float32(max(float(sq.max()), 1.0))
        F = np.fft.fft2(sq.astype(np.float64) * sign, norm="ortho")
        mag = np.abs(F)
        s = np.where(mag == 0, 0.0, np.log(np.sqrt(np.where(mag == 0, 1.0, mag))))
        lo, hi = s.min(), s.max()
        if abs(lo) < 0.00001:
            lo = 0.0
        scale = 0.0 if hi == lo else 255 / (hi - lo)
        b = np.clip(np.trunc((s - lo) * scale), 0, 255).astype(np.int64)
        if grayscale:
            out[..., 0] = out[..., 1] = out[..., 2] = b
        else:
            out[..., k] = b
    return out


# ---------------------------------------------------------------------------
# Objects


def objects_scene():
    """A 1-bit scene (True = object) of separate shapes, and the shapes that
    make the merging rules visible."""
    from skimage import draw

    img = np.zeros((120, 160), bool)
    rr, cc = draw.ellipse(30, 30, 12, 18)
    img[rr, cc] = True
    img[60:80, 10:30] = True  # rectangle
    rr, cc = draw.polygon([95, 112, 112], [60, 45, 80])
    img[rr, cc] = True  # triangle
    rr, cc = draw.disk((40, 100), 22)
    img[rr, cc] = True
    rr, cc = draw.disk((40, 100), 14)
    img[rr, cc] = False  # a ring ...
    img[36:45, 96:105] = True  # ... with an object in its hole
    # Two L shapes whose boxes overlap, the shapes apart.
    img[70:100, 110:114] = True
    img[96:100, 110:130] = True
    img[66:70, 118:150] = True
    img[66:92, 146:150] = True
    img[0:10, 60:70] = True  # touches the border: not reported
    return img


def expected_boxes(img, merge):
    from skimage import measure

    lab = measure.label(img, connectivity=2)
    h, w = img.shape
    boxes = []
    for reg in measure.regionprops(lab):
        r0, c0, r1, c1 = reg.bbox
        if r0 == 0 or c0 == 0 or r1 == h or c1 == w:
            continue
        boxes.append([c0 + 1, r0 + 1, c1, r1])  # mask coordinates, inclusive
    def inside(a, b):
        return a[0] >= b[0] and a[1] >= b[1] and a[2] <= b[2] and a[3] <= b[3]

    def overlap(a, b):
        return a[0] <= b[2] and b[0] <= a[2] and a[1] <= b[3] and b[1] <= a[3]

    changed = True
    while changed:
        changed = False
        for i in range(len(boxes)):
            for j in range(len(boxes)):
                if i != j and (inside(boxes[j], boxes[i]) or (merge and overlap(boxes[i], boxes[j]))):
                    a, b = boxes[i], boxes[j]
                    boxes[i] = [min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3])]
                    del boxes[j]
                    changed = True
                    break
            if changed:
                break
    return sorted([b[0], b[1], b[2] - 2, b[3] - 2] for b in boxes if b[2] - b[0] > 1 and b[3] - b[1] > 1)


def main():
    os.makedirs(OUT, exist_ok=True)
    img = read_ppm(os.path.join(PHOTOS, "coffee_256x192.ppm"))[60:132, 80:176]
    write_ppm(os.path.join(OUT, "coffee_96x72.ppm"), img)
    cases = {
        "median_7x7_t50": lambda: median_filter(img, 7, 7, 50, 50, 50, 50, MEDIAN),
        "median_7x7_t80": lambda: median_filter(img, 7, 7, 50, 50, 50, 80, MEDIAN),
        "median_5x3_t0": lambda: median_filter(img, 5, 3, 50, 50, 50, 0, MEDIAN),
        "sharpen_5x5": lambda: median_filter(img, 5, 5, 55, 50, 30, 50, SHARPEN),
        "edges_7x7": lambda: median_filter(img, 7, 7, 60, 40, 50, 30, EDGE),
        "max_2": lambda: morph(img, 2, "max"),
        "min_1": lambda: morph(img, 1, "min"),
        "open_2": lambda: morph(img, 2, "open"),
        "close_1": lambda: morph(img, 1, "close"),
        "wallis_10": lambda: wallis(img, 10, 10, 50, 60, 2, 50, 80, False),
        "wallis_10_bw": lambda: wallis(img, 10, 10, 50, 60, 2, 50, 80, True),
        "wallis_40x45": lambda: wallis(img, 40, 45, 40, 50, 3, 30, 90, False),
        "spectrum_rgb": lambda: spectrum(img, False),
        "spectrum_grey": lambda: spectrum(img, True),
    }
    for name, fn in cases.items():
        write_ppm(os.path.join(OUT, name + ".ppm"), fn())
    # 1-bit morphology on the photo thresholded at grey 128 (white above).
    white = grey(img) >= 128
    write_pgm(os.path.join(OUT, "coffee_bw.pgm"), white * 255)
    for name, ws, kinds in (("bw_max_3", 3, ["dilate"]), ("bw_min_3", 3, ["erode"]),
                            ("bw_open_3", 3, ["erode", "dilate"]), ("bw_close_5", 5, ["dilate", "erode"]),
                            ("bw_min_4", 4, ["erode"])):
        write_pgm(os.path.join(OUT, name + ".pgm"), binary_morph(white.copy(), ws, kinds) * 255)
    scene = objects_scene()
    write_pgm(os.path.join(OUT, "objects.pgm"), scene * 255)
    with open(os.path.join(OUT, "objects.txt"), "w") as f:
        for merge in (False, True):
            for b in expected_boxes(scene, merge):
                f.write("%d %d %d %d %d\n" % (int(merge), *b))


if __name__ == "__main__":
    main()
