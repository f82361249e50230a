#!/usr/bin/python3
"""Writes the expected results of the enhancement and white-balance photo tests.

An independent numpy model of each operation's formulas (not of the C++
code): white balance by coefficient tables, grey world, white point and
near-white pixels, the per-channel stretch (24 and 48 bits), the monochrome
tint, histogram matching, the multi-scale retinex (single-precision
recursive Gaussian over mirrored lines), the adaptive tone mapping (double
recursive Gaussian with the exact right-end boundary values) and the colour
equalisation of a subsampled copy. The tests allow the float models +-1
(+-2 for the retinex: its stretch amplifies rounding of logarithms).

The "dull" picture is the coffee crop with less contrast and a colour cast:
each channel v becomes v * 3 // 5 + offset (blue 30, green 50, red 20); the
tests make it the same way.

Needs python3-numpy (tools/setup.sh). Run from the repository root:
  /usr/bin/python3 tools/make_enhance_reference.py
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_adjust_reference import (PHOTOS, from_hsv99, photo48, read_ppm, rgb_to_hsl,  # noqa: E402
                                   write_ppm, write_ppm16)

OUT = os.path.join(PHOTOS, "enhance")
F32 = np.float32


def dull(img):
    off = np.array([20, 50, 30])  # red, green, blue
    return img * 3 // 5 + off


# --- white balance ---------------------------------------------------------------

def coef_tables(img, cr, cg, cb):
    i = np.arange(256)
    out = np.empty_like(img)
    for c, k in enumerate((cr, cg, cb)):
        t = np.clip(np.trunc(i * k), 0, 255).astype(np.int64)
        out[..., c] = t[img[..., c]]
    return out


def gray_world(img):
    means = []
    for c in range(3):
        v = img[..., c]
        nz = v[v != 0]
        means.append(nz.sum() / nz.size if nz.size else 0.0)
    m = max(max(means), 0.0)
    k = [m / x if x > 0 else 1.0 for x in means]
    return coef_tables(img, *k)


def white_at(img, x, y):
    mx = img.reshape(-1, 3).max(axis=0)
    p = img[y, x]
    k = [mx[c] / max(1, p[c]) for c in range(3)]
    return coef_tables(img, *k)


def auto_white(img):
    sums, count = np.zeros(3), 0
    for y in range(img.shape[0]):
        for x in range(img.shape[1]):
            r, g, b = (int(v) for v in img[y, x])
            H, S, L = rgb_to_hsl(r, g, b)
            bands = (0.01 <= H <= 0.04) or (0.35 <= H <= 0.5) or (0.57 <= H <= 0.59)
            if S < 0.3 and L > 0.7 and not bands:
                sums += (r, g, b)
                count += 1
    means = sums / count if count else np.full(3, 255.0)
    return coef_tables(img, *(255 / m for m in means))


def gain_offset(img, full):
    out = img.copy()
    for c in range(3):
        v = img[..., c]
        lo, hi = v.min(), v.max()
        if hi > lo:
            out[..., c] = np.trunc((v - lo) * (full / (hi - lo))).astype(np.int64)
    return out


def colorize(img, hue, sat, lum):
    r, g, b = (img[..., c] for c in range(3))
    gray = (21 * r + 71 * g + 8 * b) >> 8
    val = np.trunc(lum * gray).astype(np.int64)
    return np.stack(from_hsv99(np.full_like(gray, hue), np.full_like(gray, sat), val), axis=-1)


def match_channel(v, ref_hist, ref_count):
    hist = np.bincount(v.ravel(), minlength=256)
    C = np.cumsum(hist) * 255 / v.size
    R = (255 / ref_count) * np.cumsum(ref_hist)
    M = np.array([int(np.argmin(np.abs(i - R))) for i in range(256)])  # lowest j on ties
    eq = np.trunc(C).astype(np.int64)
    return M[eq[v]]


def match_histogram(ref, target):
    out = target.copy()
    for c in (2, 1, 0):  # blue, green, red
        h = np.bincount(ref[..., c].ravel(), minlength=256)
        out[..., c] = match_channel(target[..., c], h, ref[..., c].size)
    return out


# --- multi-scale retinex -----------------------------------------------------------

def retinex_coefs(sigma):
    sigma = float(sigma)
    if sigma >= 2.5:
        q = F32(0.98711 * sigma - 0.96330)
    elif sigma >= 0.5:
        q = F32(3.97156 - 4.14554 * math.sqrt(1 - 0.26891 * sigma))
    else:
        q = F32(0.1147705)
    q2 = F32(q * q)
    q3 = F32(q2 * q)
    qd, q2d, q3d = float(q), float(q2), float(q3)
    b0 = F32(1.57825 + 2.44413 * qd + 1.4281 * q2d + 0.422205 * q3d)
    b1 = F32(2.44413 * qd + 2.85619 * q2d + 1.26661 * q3d)
    b2 = F32(-(1.4281 * q2d + 1.26661 * q3d))
    b3 = F32(0.422205 * q3d)
    a1, a2, a3 = F32(b1 / b0), F32(b2 / b0), F32(b3 / b0)
    B = F32(1) - (a1 + a2 + a3)
    return a1, a2, a3, B


def retinex_lines(lines, co):
    """Filters each row of lines (float32, m x n) as the mirrored 3n line."""
    a1, a2, a3, B = co
    m, n = lines.shape
    u = np.concatenate([lines[:, ::-1], lines, lines[:, ::-1]], axis=1)
    w = np.zeros((m, 3 * n), dtype=F32)
    zero = np.zeros(m, dtype=F32)
    for k in range(3 * n):
        v = B * u[:, k]
        v = v + a1 * (w[:, k - 1] if k >= 1 else zero)
        v = v + a2 * (w[:, k - 2] if k >= 2 else zero)
        v = v + a3 * (w[:, k - 3] if k >= 3 else zero)
        w[:, k] = v
    last = 3 * n - 1
    for k in range(last, n - 1, -1):
        v = B * w[:, k]
        v = v + a1 * (w[:, k + 1] if k + 1 <= last else zero)
        v = v + a2 * (w[:, k + 2] if k + 2 <= last else zero)
        v = v + a3 * (w[:, k + 3] if k + 3 <= last else zero)
        w[:, k] = v
    return w[:, n:2 * n].copy()


def retinex_blur(plane, sigma):
    co = retinex_coefs(sigma)
    rows = retinex_lines(plane, co)
    return retinex_lines(rows.T.copy(), co).T.copy()


def safe_ln(a):
    a = a.astype(np.float64)
    return np.where(a > 0, np.log(np.where(a > 0, a, 1)), -744.4400719213812)


def ycbcr(img):
    r, g, b = (img[..., c].astype(np.float64) for c in range(3))
    Y = np.clip(np.trunc(0.299 * r + 0.587 * g + 0.114 * b), 0, 255)
    Cb = np.clip(np.trunc(-0.16874 * r - 0.33126 * g + 0.5 * b + 128), 0, 255)
    Cr = np.clip(np.trunc(0.5 * r - 0.41869 * g - 0.08131 * b + 128), 0, 255)
    return Y.astype(np.int64), Cb.astype(np.int64), Cr.astype(np.int64)


def from_ycbcr(Y, Cb, Cr):
    y, cb, cr = Y.astype(np.float64), Cb - 128.0, Cr - 128.0
    r = np.clip(np.trunc(y + 1.402 * cr), 0, 255)
    g = np.clip(np.trunc(y - 0.34414 * cb - 0.71414 * cr), 0, 255)
    b = np.clip(np.trunc(y + 1.772 * cb), 0, 255)
    return np.stack([r, g, b], axis=-1).astype(np.int64)


def retinex(img, count, curve, variance, high, luminance):
    n = max(0, count)
    if luminance:
        Y, Cb, Cr = ycbcr(img)
        I = [(Y + 1).astype(F32)]
    else:
        I = [(img[..., c] + 1).astype(F32) for c in (2, 1, 0)]  # blue, green, red
    A = [np.zeros_like(p) for p in I]
    sigma = [F32(high / 2)] + [F32(high)] * n
    if n > 2:
        S = high if curve == 2 else max(3, high)
        for i in range(n):
            pw = 10 ** (i * math.log(S - 2) / n / math.log(10))
            sigma[i] = F32(pw + 2 if curve == 0 else S - pw if curve == 1 else S / n * i + 2)
    inv = F32(1) / F32(n) if n else F32(0)
    for i in range(n):
        for p in range(len(I)):
            G = retinex_blur(I[p], sigma[i])
            A[p] = (A[p].astype(np.float64) + float(inv) * (safe_ln(I[p]) - safe_ln(G))).astype(F32)
    if luminance:
        A[0] = (A[0] * (safe_ln(F32(128) * I[0]) - safe_ln(I[0]))).astype(F32)
    else:
        T = (I[0] + I[1]) + I[2]
        A = [(A[p] * (safe_ln(F32(128) * I[p]) - safe_ln(T))).astype(F32) for p in range(3)]
    allA = np.concatenate([a.ravel().astype(np.float64) for a in A])
    m = F32(allA.sum() / allA.size)
    s = F32(math.sqrt(max(0.0, (allA * allA).sum() / allA.size - float(m) * float(m))))
    V = F32(variance)
    lo = m - V * s
    rng = (m + V * s) - lo
    if rng == 0:
        rng = F32(1)

    def out(a):
        v = (a.astype(np.float64) - float(lo)) * 255 / float(rng)
        return np.clip(np.trunc(v), 0, 255).astype(np.int64)

    if luminance:
        return from_ycbcr(out(A[0]), Cb, Cr)
    return np.stack([out(A[2]), out(A[1]), out(A[0])], axis=-1)


# --- adaptive tone mapping -----------------------------------------------------------

class ToneFilter:
    def __init__(self, sigma):
        q = 0.0561 * sigma * sigma + 0.5784 * sigma - 0.2568 if sigma < 3.556 else 0.9804 * (sigma - 3.556) + 2.5091
        scale = (q + 1.1668) * (q * q + 2.21566 * q + 3.2037296485)
        a1 = q * (5.7889617365 + 6.76492 * q + 3 * q * q) / scale
        a2 = -q * q * (3.38246 + 3 * q) / scale
        a3 = q * q * q / scale
        self.a1, self.a2, self.a3, self.B = a1, a2, a3, 3.7381117538698 / scale
        K = 1 / ((1 + a1 - a2 + a3) * (1 - a1 - a2 - a3) * (1 + a2 + a3 * (a1 - a3)))
        M02 = K * a3 * (a1 + a2 * a3)
        self.M = [[K * (1 - a1 * a3 - a3 * a3 - a2), K * (a1 + a3) * (a2 + a1 * a3), M02],
                  [K * (a1 + a2 * a3), -K * (a2 - 1) * (a2 + a1 * a3), -K * a3 * (a2 + a3 * a3 + a1 * a3 - 1)],
                  [K * (a2 + a1 * a3 + a1 * a1 - a2 * a2),
                   K * (a3 + a1 * a2 + a2 * a2 * a3 - a1 * a3 * a3 - a3 * a3 * a3 - a2 * a3), M02]]

    def boundary(self, x, y1, y2, y3):
        den = 1 - self.a1 - self.a2 - self.a3
        u = x / den
        v = u / den
        d = (y1 - u, y2 - u, y3 - u)
        BB = self.B * self.B
        return [BB * (v + r[0] * d[0] + r[1] * d[1] + r[2] * d[2]) for r in self.M]


def tone_rows(f, X):
    """Row filter; X float32 (h x w), result float32."""
    h, w = X.shape
    x = X.astype(np.float64)
    Y = np.zeros((h, w + 3))
    Y[:, 0:3] = (x[:, 0] / f.B)[:, None]
    for k in range(w):
        Y[:, k + 3] = x[:, k] + f.a1 * Y[:, k + 2] + f.a2 * Y[:, k + 1] + f.a3 * Y[:, k]
    Yk = lambda k: Y[:, k + 3]  # noqa: E731
    z = np.zeros((h, w + 2))
    z[:, w - 1], z[:, w], z[:, w + 1] = f.boundary(x[:, w - 1], Yk(w - 1), Yk(w - 2), Yk(w - 3))
    BB = f.B * f.B
    for k in range(w - 2, -1, -1):
        z[:, k] = BB * Yk(k) + f.a1 * z[:, k + 1] + f.a2 * z[:, k + 2] + f.a3 * z[:, k + 3]
    return z[:, :w].astype(F32)


def tone_columns(f, X, half):
    h, w = X.shape
    x = X.astype(np.float64)
    h1 = h2 = h3 = x[0] / f.B
    causal = np.zeros((h, w), dtype=F32)
    for r in range(h):
        v = x[r] + f.a1 * h1 + f.a2 * h2 + f.a3 * h3
        h3, h2, h1 = h2, h1, v
        causal[r] = v.astype(F32)
    c = lambda r: causal[r].astype(np.float64) if r >= 0 else x[0] / f.B  # noqa: E731
    z1, z2, z3 = f.boundary(x[h - 1], c(h - 1), c(h - 2), c(h - 3))
    out = np.zeros((h, w), dtype=F32)
    out[h - 1] = (z1 + half).astype(F32)
    BB = f.B * f.B
    for r in range(h - 2, -1, -1):
        z = BB * causal[r].astype(np.float64) + f.a1 * z1 + f.a2 * z2 + f.a3 * z3
        z3, z2, z1 = z2, z1, z
        out[r] = (z + half).astype(F32)
    return out


def half_mean(p):
    h, w = p.shape
    return 0.5 * p.astype(np.float64).sum() / ((w - 1) * (h - 1))


def adapt(Y, sigma, half):
    f = ToneFilter(sigma)
    S = tone_columns(f, tone_rows(f, Y), half).astype(np.float64)
    y = Y.astype(np.float64)
    den = y + S
    out = np.where(den > 0, y * (S + 1) / np.where(den > 0, den, 1), 0).astype(F32)
    return out, half_mean(out)


def gamma_table(g):
    i = np.arange(256)
    return np.clip(np.round(255 * (i / 255) ** (1 / g)), 0, 255).astype(np.int64)


def saturation(img, amount):
    f = (amount + 100) / 100
    R, G, B = (img[..., c].astype(np.float64) for c in range(3))
    gray = 0.3 * R + 0.59 * G + 0.11 * B
    r = gray + f * (0.7 * R - 0.59 * G - 0.11 * B)
    g = gray + f * (-0.3 * R + 0.41 * G - 0.11 * B)
    b = gray + f * (-0.3 * R - 0.59 * G + 0.89 * B)
    return np.clip(np.round(np.stack([r, g, b], axis=-1)), 0, 255).astype(np.int64)


def tone_map(img, gamma, sat):
    h0, w0 = img.shape[:2]
    pad = np.zeros((h0 + 8, w0 + 8, 3), dtype=np.int64)
    pad[:h0, 8:] = img
    Y, _, _ = ycbcr(pad)
    Y0 = (Y * (1 / 255)).astype(F32)
    half = half_mean(Y0)
    Y1, half = adapt(Y0, 3, half)
    Y2, half = adapt(Y1, 1.5, half)
    T22 = gamma_table(2.2)
    T22[0] = 1
    TG = gamma_table(gamma)
    li = np.clip(np.trunc(Y0.astype(np.float64) * 255).astype(np.int64), 0, 255)
    ratio = Y2.astype(np.float64) * 255 / T22[li]
    v = T22[pad] * ratio[..., None]
    out = TG[np.clip(np.trunc(v), 0, 255).astype(np.int64)]
    out = saturation(out, sat - 100)
    return out[:h0, 8:]


# --- colour equalisation of a subsampled copy ------------------------------------------

def auto_enhance1(img, size, slope, cut, nb):
    H, W = img.shape[:2]
    g = max(1, W // size)
    ws, hs = max(1, W // g), max(1, H // g)
    xs = [min(W - 1, math.trunc(i * (W / ws))) for i in range(ws)]
    ys = [min(H - 1, math.trunc(j * (H / hs))) for j in range(hs)]
    S = img[np.ix_(ys, xs)][..., ::-1]  # blue, green, red
    k = math.tan(slope * math.pi / 180)
    c = cut / 100 * 255 * k
    yy, xx = np.mgrid[0:hs, 0:ws]
    D = np.sqrt(xx.astype(np.float64) ** 2 + yy ** 2).astype(F32)
    D[0, 0] = 1000000
    I = S.reshape(-1, 3).astype(np.float64)
    py, px = yy.ravel(), xx.ravel()
    R = np.zeros((hs * ws, 3), dtype=F32)
    for p in range(hs * ws):
        d = D[np.abs(py[p] - py), np.abs(px[p] - px)].astype(np.float64)
        r = np.clip((I[p] - I) * k, -c, c)
        s = (r / d[:, None]).sum(axis=0)
        rmax = np.abs(r).max(axis=0)
        norm = rmax * (1 / d).sum()
        norm[norm == 0] = 1
        R[p] = (s / norm).astype(F32)
    mn, mx = R.min(axis=0).astype(np.float64), R.max(axis=0).astype(np.float64)
    scale = np.where(mx == mn, 255, 255 / np.where(mx == mn, 1, mx - mn))
    E = np.clip(np.round(scale * (R - mn)), 0, 255).astype(np.int64).reshape(hs, ws, 3)
    Sb = S.astype(np.int64)
    b = W / ws
    out = img[..., ::-1].copy()  # work in blue, green, red
    for y in range(H):
        sy = math.trunc(y / b)
        r0, r1 = max(0, sy - 1), min(hs - 1, sy + 1)
        for x in range(W):
            sx = math.trunc(x / b)
            c0, c1 = max(0, sx - nb), min(ws - 1, sx + nb)
            win_s = Sb[r0:r1 + 1, c0:c1 + 1].reshape(-1, 3)
            win_e = E[r0:r1 + 1, c0:c1 + 1].reshape(-1, 3)
            for ch in range(3):
                v = out[y, x, ch]
                s, e = win_s[:, ch], win_e[:, ch]
                up = np.where(s >= v, s - v, 1 << 20)
                lo = np.where(s <= v, v - s, 1 << 20)
                su, eu = (s[up.argmin()], e[up.argmin()]) if up.min() < (1 << 20) else (255, 255)
                sl, el = (s[lo.argmin()], e[lo.argmin()]) if lo.min() < (1 << 20) else (0, 0)
                val = (eu - el) * (v - sl) / max(1, su - sl) + el
                out[y, x, ch] = min(255, max(0, round(val)))
    return out[..., ::-1]


def main():
    os.makedirs(OUT, exist_ok=True)
    img = read_ppm(os.path.join(PHOTOS, "coffee_256x192.ppm"))
    dl = dull(img)
    put = lambda name, a: write_ppm(os.path.join(OUT, name), a)  # noqa: E731
    put("wb_coef.ppm", coef_tables(img, 1.2, 1.0, 0.8))
    put("wb_grayworld.ppm", gray_world(dl))
    put("wb_whiteat.ppm", white_at(dl, 100, 60))
    put("wb_autowhite.ppm", auto_white(dl))
    put("gainoffset.ppm", gain_offset(dl, 255))
    write_ppm16(os.path.join(OUT, "gainoffset48.ppm"), gain_offset(photo48(dl), 65535))
    put("colorize.ppm", colorize(img, 30, 60, 1.2))
    put("match.ppm", match_histogram(img, dl))
    put("retinex_rgb.ppm", retinex(img, 3, 2, 1.5, 60, False))
    put("retinex_lum.ppm", retinex(img, 4, 0, 2.0, 40, True))
    put("tonemap.ppm", tone_map(dl, 1.4, 120))
    put("autoenhance1.ppm", auto_enhance1(img, 32, 45, 30, 2))


if __name__ == "__main__":
    main()
