#!/usr/bin/python3
"""Writes the expected results of the distortion and perspective photo tests.

An independent numpy model of each effect's formulas, evaluated on the
coffee crop (tests/data/photos/coffee_256x192.ppm), with the same sampling
(truncation to the source pixel, the lens box and its clamps, the wave's rows
counted from the bottom with bilinear weights, the radial stretch's rounding
half to even, the square-to-quadrilateral inverse map). numpy's
transcendental functions may differ from the C library's in the last bit, so
the tests allow a few pixels to land one position away.

Needs python3-numpy (tools/setup.sh). Run from the repository root:
  /usr/bin/python3 tools/make_distort_reference.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_adjust_reference import PHOTOS, read_ppm, write_ppm  # noqa: E402

OUT = os.path.join(PHOTOS, "distort")


def lens(img, cx, cy, width, height, refraction):
    ih, iw, _ = img.shape
    left = np.clip(cx - width // 2, 0, iw)
    right = np.clip(cx + width // 2, 0, iw)
    top = np.clip(cy - height // 2, 0, ih)
    bottom = np.clip(cy + height // 2, 0, ih)
    w, h = right - left, bottom - top
    a, b = w / 2, h / 2
    c = min(a, b)
    n = abs(refraction)
    out = img.copy()
    i, j = np.meshgrid(np.arange(w), np.arange(h))
    x = i - a + 0.5
    y = -(j - b) - 0.5
    inside = b * b - b * b * x * x / (a * a) > y * y
    z = np.sqrt(np.where(inside, (1 - x * x / (a * a) - y * y / (b * b)) * c * c, 1.0))
    if refraction < 0:
        z = -z

    def project(t):
        alpha = np.arccos(t / np.sqrt(t * t + z * z))
        th2 = np.arcsin(np.sin(np.pi / 2 - alpha) / n)
        return t - np.tan(np.pi / 2 - alpha - th2) * z

    px, py = project(x), project(y)
    sx = np.clip(np.trunc(px + a), 0, w - 1).astype(np.int64) + left
    sy = np.clip(np.trunc(-py + b), 0, h - 1).astype(np.int64) + top
    sx = np.where(inside, np.clip(sx, 0, iw - 1), left + i)
    sy = np.where(inside, np.clip(sy, 0, ih - 1), top + j)
    out[top:bottom, left:right] = img[sy, sx]
    return out


def wave(img, amplitude, wavelength, phase, reflective):
    height, width, _ = img.shape
    up = img[::-1]  # row 0 is the bottom row
    cx, cy = (width - 1) / 2, (height - 1) / 2
    hx, hy = width / 2, height / 2
    xs = hy / hx if hx < hy else 1.0
    ys = hx / hy if hx > hy else 1.0
    phi = phase * np.pi / 180
    L = 2 * wavelength
    x, y = np.meshgrid(np.arange(width), np.arange(height))
    dx, dy = (x - cx) * xs, (y - cy) * ys
    d = np.sqrt(dx * dx + dy * dy)
    s = np.sin(d / L * 2 * np.pi + phi)
    if reflective:
        A = np.abs(s) * amplitude
        u, v = cx + dx * A / xs, cy + dy * A / ys
    else:
        A = s * amplitude
        u, v = (A + dx) / xs + cx, (A + dy) / ys + cy
    xi = np.clip(np.trunc(u), 0, width - 2).astype(np.int64)
    yi = np.clip(np.trunc(v), 0, height - 2).astype(np.int64)
    fx, fy = u - np.trunc(u), v - np.trunc(v)
    fx = np.where(fx < 0, fx + 1, fx)[..., None]
    fy = np.where(fy < 0, fy + 1, fy)[..., None]
    p1, p2 = up[yi, xi], up[yi, xi + 1]
    p3, p4 = up[yi + 1, xi], up[yi + 1, xi + 1]
    val = (1 - fy) * ((1 - fx) * p1 + fx * p2) + fy * ((1 - fx) * p3 + fx * p4)
    return np.trunc(val).astype(np.int64)[::-1]


def radial(img, coefs):
    """coefs: (A, B, C, D) for red, green, blue."""
    height, width, _ = img.shape
    cx, cy = width // 2, height // 2
    r0 = min(width, height) / 2
    x, y = np.meshgrid(np.arange(width), np.arange(height))
    dx, dy = x - cx, y - cy
    R = np.sqrt(dx * dx + dy * dy) / r0
    out = np.zeros_like(img)
    for ch, (A, B, C, D) in enumerate(coefs):
        S = A * R ** 3 + B * R ** 2 + C * R + D
        sx = cx + np.rint(dx * S).astype(np.int64)  # rint: halves to even
        sy = cy + np.rint(dy * S).astype(np.int64)
        ok = (sx >= 0) & (sx < width) & (sy >= 0) & (sy < height)
        out[..., ch] = np.where(ok, img[np.clip(sy, 0, height - 1), np.clip(sx, 0, width - 1), ch], 0)
    return out


def perspective(src, dest, quad):
    """Copies src onto dest through the corners (no alpha ramp, no blending)."""
    xs, ys = quad[0::2], quad[1::2]
    minx, maxx, miny, maxy = min(xs), max(xs), min(ys), max(ys)
    nx, ny = maxx + 1, maxy + 1
    X = [v / nx for v in xs]
    Y = [v / ny for v in ys]
    Sx = X[0] - X[1] + X[2] - X[3]
    Sy = Y[0] - Y[1] + Y[2] - Y[3]
    if Sx != 0 or Sy != 0:
        dx1, dx2, dy1, dy2 = X[1] - X[2], X[3] - X[2], Y[1] - Y[2], Y[3] - Y[2]
        den = dx1 * dy2 - dy1 * dx2
        g = (Sx * dy2 - Sy * dx2) / den
        h = (dx1 * Sy - dy1 * Sx) / den
        a, b = X[1] - X[0] + g * X[1], X[3] - X[0] + h * X[3]
        d, e = Y[1] - Y[0] + g * Y[1], Y[3] - Y[0] + h * Y[3]
    else:
        g = h = 0.0
        a, b, d, e = X[1] - X[0], X[2] - X[1], Y[1] - Y[0], Y[2] - Y[1]
    c, f = X[0], Y[0]
    dh, dw, _ = dest.shape
    sh, sw, _ = src.shape
    out = dest.copy()
    Xs, Ys = np.meshgrid(np.arange(max(minx, 0), min(maxx, dw - 1) + 1),
                         np.arange(max(miny, 0), min(maxy, dh - 1) + 1))
    xq, yq = Xs / nx, Ys / ny
    U = (e - f * h) * xq + (c * h - b) * yq + (b * f - c * e)
    V = (f * g - d) * xq + (a - c * g) * yq + (c * d - a * f)
    W = (d * h - e * g) * xq + (b * g - a * h) * yq + (a * e - b * d)
    W = np.where(W == 0, 1.0, W)
    sx, sy = sw * U / W + 0.5, sh * V / W + 0.5
    ok = (sx >= 0) & (sx < sw) & (sy >= 0) & (sy < sh)
    ix = np.clip(np.trunc(sx), 0, sw - 1).astype(np.int64)
    iy = np.clip(np.trunc(sy), 0, sh - 1).astype(np.int64)
    out[Ys[ok], Xs[ok]] = src[iy[ok], ix[ok]]
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    img = read_ppm(os.path.join(PHOTOS, "coffee_256x192.ppm"))
    write_ppm(os.path.join(OUT, "lens.ppm"), lens(img, 128, 96, 160, 120, 1.7))
    write_ppm(os.path.join(OUT, "lens_hollow.ppm"), lens(img, 100, 80, 121, 91, -2.5))
    write_ppm(os.path.join(OUT, "wave.ppm"), wave(img, 6, 12, 30, False))
    write_ppm(os.path.join(OUT, "wave_reflect.ppm"), wave(img, 1, 20, 0, True))
    write_ppm(os.path.join(OUT, "radial.ppm"),
              radial(img, [(0.05, -0.1, 0.0, 1.02), (0.0, 0.0, 0.0, 1.0), (-0.05, 0.1, 0.0, 0.98)]))
    black = np.zeros_like(img)
    write_ppm(os.path.join(OUT, "perspective.ppm"), perspective(img, black, [30, 20, 220, 40, 240, 180, 10, 170]))
    write_ppm(os.path.join(OUT, "perspective_par.ppm"), perspective(img, black, [40, 10, 230, 30, 210, 170, 20, 150]))


if __name__ == "__main__":
    main()
