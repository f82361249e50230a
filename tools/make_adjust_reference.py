#!/usr/bin/python3
"""Writes the expected results of the tone and colour adjustment photo tests.

An independent numpy model of each adjustment, written from the formulas of
the operations and not from the C++ code. Integer rules are reproduced
exactly; the histogram weightings use single-precision weights and
cumulative sums like the routines.

Needs python3-numpy (tools/setup.sh does not install it: the tests read the
committed results). Run from the repository root:
  /usr/bin/python3 tools/make_adjust_reference.py
"""
import math
import os

import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PHOTOS = os.path.join(ROOT, "tests", "data", "photos")
OUT = os.path.join(PHOTOS, "adjust")


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6" and parts[3] == b"255"
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][: w * h * 3], dtype=np.uint8).reshape(h, w, 3).astype(np.int64)


def write_ppm(path, img):
    h, w, _ = img.shape
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(np.ascontiguousarray(img.astype(np.uint8)).tobytes())


def clip(a):
    return np.clip(a, 0, 255)


def tdiv(a, b):
    """Integer division truncating toward zero (b > 0)."""
    return np.sign(a) * (np.abs(a) // b)


def planes(img):
    return img[..., 0], img[..., 1], img[..., 2]


def stack(r, g, b):
    return np.stack([r, g, b], axis=-1)


def abcs(img, bri, con, sat):
    B = math.trunc((bri / 100 + 1) * 256)
    S = math.trunc((sat / 100 + 1) * 256)
    if con == 100:
        con = 99
    k = 1 / math.cos(con * math.pi / 200) if con > 0 else math.cos(con * 0.015708)
    i = np.arange(256)
    C = clip(np.round((i - 170) * k + 170)).astype(np.int64)
    v = clip(np.fix((B * i + 256 - B) / 256).astype(np.int64))
    L = C[v]
    Q = (((i + 1) * S) >> 8) & 0xFFFF
    r, g, b = planes(img)
    m = (r + g + b) // 3
    base = m - Q[m]
    return stack(*(L[clip(base + Q[c])] for c in (r, g, b)))


def to_hsv(r, g, b):
    mx = np.maximum(np.maximum(r, g), b)
    mn = np.minimum(np.minimum(r, g), b)
    d = mx - mn
    s = np.where(mx == 0, 0, d * 255 // np.maximum(mx, 1))
    dd = np.maximum(d, 1)
    h = np.where(r == mx, tdiv((g - b) * 60, dd),
                 np.where(g == mx, tdiv((b - r) * 60, dd) + 120, tdiv((r - g) * 60, dd) + 240))
    h = np.where(s == 0, 0, h)
    h = np.where(h < 0, h + 360, h)
    return h, s, mx


def from_hsv(h, s, v):
    h = np.where(h == 360, 0, h)
    f = h % 60
    sector = h // 60
    p = v - v * s // 255
    q = v - v * s * f // 15300
    t = v - v * s * (60 - f) // 15300
    r = np.choose(sector, [v, q, p, p, t, v])
    g = np.choose(sector, [t, v, v, q, p, p])
    b = np.choose(sector, [p, p, t, v, v, q])
    grey = s == 0
    return np.where(grey, v, r), np.where(grey, v, g), np.where(grey, v, b)


def weighted_map(values, power):
    hist = np.bincount(values.ravel(), minlength=256).astype(np.float32)
    w = np.power(hist, np.float32(max(power, 0.0)))
    cum = np.cumsum(w, dtype=np.float32)
    total = float(cum[-1])
    return np.array([math.trunc(255.0 / total * float(c)) for c in cum])


def lumsat(img, sat, lum):
    h, s, v = to_hsv(*planes(img))
    if sat is not None:
        s = weighted_map(s, sat)[s]
    v = weighted_map(v, lum)[v]
    return stack(*from_hsv(h, s, v))


def contrast3(img, change, mid, dr, dg, db):
    change = max(-255, min(255, change))
    mid = max(-100, min(100, mid))
    k = change / 50 + 1 if change > 0 else 1 / (5 - (change + 100) / 25)
    m = mid + 100
    T = clip(np.fix((np.arange(256) - m) * k + m).astype(np.int64))
    r, g, b = planes(img)
    return stack(T[r] if dr else r, T[g] if dg else g, T[b] if db else b)


def saturation(img, amount):
    f = (amount + 100) / 100
    r, g, b = (p.astype(np.float64) for p in planes(img))
    gray = 0.3 * r + 0.59 * g + 0.11 * b
    return stack(clip(np.round(gray + f * (0.7 * r - 0.59 * g - 0.11 * b))),
                 clip(np.round(gray + f * (-0.3 * r + 0.41 * g - 0.11 * b))),
                 clip(np.round(gray + f * (-0.3 * r - 0.59 * g + 0.89 * b))))


def tint(img, amount):
    theta = np.float32(amount * 3.14159 / 180)
    cs = float(np.cos(theta) * np.float32(256))
    sn = float(np.sin(theta) * np.float32(256))
    r, g, b = planes(img)
    y = np.round((30 * r + 59 * g + 11 * b) / 100)
    a = np.round((70 * r - 59 * g - 11 * b) / 100)
    bb = np.round((-30 * r - 59 * g + 89 * b) / 100)
    a2 = np.round((bb * sn + a * cs) / 256)
    b2 = np.round((bb * cs - a * sn) / 256)
    g2 = np.round((-51 * a2 - 19 * b2) / 100)
    return stack(clip(y + a2), clip(y + g2), clip(y + b2))


def intensity(img, lo, hi, change, avg, dr, dg, db):
    mid = math.trunc(lo + (hi - lo) / 2)
    step = change / (mid - lo)
    T = list(range(256))
    D = [0] * 256
    acc = 0.0
    for i in range(lo, hi + 1):
        acc = acc + step if i <= mid else acc - step
        T[i] = math.trunc(T[i] + acc)
        D[i] = math.trunc(acc)
    T = np.array([max(t, 0) if change < 0 else min(t, 255) for t in T])
    D = np.array(D)
    r, g, b = planes(img)
    if avg:
        d = D[(r + g + b) // 3]
        f = lambda c: clip(c + d)
    else:
        f = lambda c: T[c] & 0xFF
    return stack(f(r) if dr else r, f(g) if dg else g, f(b) if db else b)


CASES = {
    "abcs_20_35_m40": lambda im: abcs(im, 20, 35, -40),
    "abcs_m10_m60_60": lambda im: abcs(im, -10, -60, 60),
    "contrast2_1": lambda im: lumsat(im, None, 1.0),
    "contrast2_0_4": lambda im: lumsat(im, None, 0.4),
    "lumsat_0_7_0_3": lambda im: lumsat(im, 0.7, 0.3),
    "contrast3_80_m20_rb": lambda im: contrast3(im, 80, -20, True, False, True),
    "contrast3_m120_30": lambda im: contrast3(im, -120, 30, True, True, True),
    "saturation_60": lambda im: saturation(im, 60),
    "tint_75": lambda im: tint(im, 75),
    "intensity_30_200_60": lambda im: intensity(im, 30, 200, 60, False, True, True, False),
    "intensity_50_180_m40_avg": lambda im: intensity(im, 50, 180, -40, True, True, True, True),
}


def main():
    img = read_ppm(os.path.join(PHOTOS, "coffee_256x192.ppm"))
    os.makedirs(OUT, exist_ok=True)
    for name, fn in CASES.items():
        write_ppm(os.path.join(OUT, name + ".ppm"), fn(img))


if __name__ == "__main__":
    main()
