#!/usr/bin/python3
"""Writes the expected results of the tone and colour operation photo tests.

An independent numpy model of each adjustment, written from the formulas of
the operations and not from the C++ code. Integer rules are reproduced
exactly; the histogram weightings use single-precision weights and
cumulative sums like the routines.

Needs python3-numpy and python3-skimage (tools/setup.sh does not install
them: the tests read the committed results). Run from the repository root:
  /usr/bin/python3 tools/make_adjust_reference.py
"""
import math
import os
import re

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


def gray(r, g, b):
    return (r * 21 + g * 71 + b * 8) // 100


def luts(img, tr, tg, tb):
    r, g, b = planes(img)
    return stack(tr[r], tg[g], tb[b])


def channel_means(img):
    w = img.shape[1]
    row_means = img.sum(axis=1) // w
    return row_means.sum(axis=0) // img.shape[0]


def contrast(img, vv):
    k = vv / 10 + 1 if vv >= 0 else 1 - math.sqrt(-vv) / 10
    i = np.arange(256)
    m = channel_means(img)
    return luts(img, *(clip(np.round((i - m[c]) * k + m[c])).astype(np.int64) for c in range(3)))


def intensity_rgb(img, dr, dg, db):
    i = np.arange(256)
    return luts(img, clip(i + dr), clip(i + dg), clip(i + db))


def threshold2(img, lo, hi, dr, dg, db):
    k1 = 255 if lo == 0 else 255 / lo
    k2 = 255 if hi == 0 else 255 / hi
    t = []
    for i in range(256):
        v = min(255, max(0, math.trunc((255 - i) / k1 + i)))
        if v > lo:
            v = math.trunc(v / k2)
        t.append(v)
    t = np.array(t)
    i = np.arange(256)
    return luts(img, t if dr else i, t if dg else i, t if db else i)


def hist_equalize(img, lo, hi):
    hi = [max(v, 1) for v in hi]
    i = np.arange(256)
    tabs = []
    for c in range(3):
        d = 1 if lo[c] == 255 else 255 - lo[c]
        a = clip(np.round((i - lo[c]) / d * 255)).astype(np.int64)
        tabs.append(clip(np.round(a / hi[c] * 255)).astype(np.int64))
    return luts(img, *tabs)


def hist_auto_equalize(img):
    h_, w_ = img.shape[:2]
    r, g, b = planes(img)
    z = gray(r, g, b)
    hist = np.bincount(z.ravel(), minlength=256)
    avg = w_ * h_ / 256
    lo, up, level, acc = [], [], 0, 0.0
    for v in range(256):
        lo.append(min(255, level))
        acc += hist[v]
        while acc > avg:
            acc -= avg
            level += 1
        up.append(min(255, level))
    lo, up = np.array(lo), np.array(up)
    pad = np.pad(img, ((1, 1), (1, 1), (0, 0)), mode="edge")
    sums = sum(pad[dy:dy + h_, dx:dx + w_] for dy in range(3) for dx in range(3))
    mean = sums // 9
    gm = gray(*planes(mean))
    out = np.where((lo[z] == up[z])[..., None], lo[img],
                   np.where((gm > up[z])[..., None], up[img], np.where((gm < lo[z])[..., None], lo[img], mean)))
    return out


def gamma(img, gm, dr, dg, db):
    i = np.arange(256)
    t = clip(np.round((i / 255) ** (1 / gm) * 255)).astype(np.int64)
    return luts(img, t if dr else i, t if dg else i, t if db else i)


def photo48(img):
    """The 16-bit picture the 48-bit tests make from the photo: each channel
    v becomes 256 v plus a pattern byte (red (x + 2y), green (3x + y), blue
    (x y), each mod 256)."""
    h, w = img.shape[:2]
    y, x = np.mgrid[0:h, 0:w]
    low = np.stack([(x + 2 * y) % 256, (3 * x + y) % 256, (x * y) % 256], axis=-1)
    return img * 256 + low


def gamma48(img, gm, dr, dg, db):
    src = photo48(img)
    i = np.arange(65536)
    t = np.clip(np.round((i / 65535) ** (1 / gm) * 65535), 0, 65535).astype(np.int64)
    r, g, b = planes(src)
    return stack(t[r] if dr else r, t[g] if dg else g, t[b] if db else b)


def write_ppm16(path, img):
    h, w, _ = img.shape
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n65535\n" % (w, h))
        f.write(np.ascontiguousarray(img.astype(">u2")).tobytes())


def blackbody_row(k):
    src = open(os.path.join(ROOT, "imaging", "processing", "routines", "blackbody_table.cpp")).read()
    rows = re.findall(r"\{(\d+), (\d+), (\d+)\}", src)
    return [int(v) for v in rows[k]]


def temperature(img, t):
    t = max(1000, min(40000, t))
    k = min(math.trunc(t / 100 - 10), 390)
    i = np.arange(256)
    return luts(img, *(c * i // 255 for c in blackbody_row(k)))


def red_eyes(img):
    out = img.copy()
    for y in range(img.shape[0]):
        for x in range(img.shape[1]):
            R, G, B = (float(v) for v in img[y, x])
            s = max(G + B, 1.0)
            t = B / G if G > 1 else B
            k = min(1.5, max(0.5, math.sqrt(t)))
            q = R / s * k
            if q <= 0.7:
                continue
            m = max(1.775 - (0.75 * q + 0.25), 0.0)
            o = m * m
            out[y, x] = [round(R * o), round(G * (1 - (1 - o) / 4)), round(B * (1 - (1 - o) / 2))]
    return out


def merge(img, other, pcf):
    return clip(np.round(img * (pcf / 100) + other * ((100 - pcf) / 100)))


def rgb_to_hsl(r, g, b):
    """Hue, saturation, lightness in 0..1 (doubles), in the order of the
    written formula."""
    R, G, B = r / 255, g / 255, b / 255
    mx, mn = max(R, G, B), min(R, G, B)
    L = (mx + mn) / 2
    if mx == mn:
        return 0.0, 0.0, L
    d = mx - mn
    S = d / (mx + mn) if L < 0.5 else d / (2 - mx - mn)
    if R == mx:
        h = (G - B) / d
    elif G == mx:
        h = (B - R) / d + 2
    else:
        h = (R - G) / d + 4
    h /= 6
    if h < 0:
        h += 1
    return h, S, L


def hsl_to_rgb(H, S, L):
    def wrap(h):
        return h + 1 if h < 0 else (h - 1 if h > 1 else h)

    def byte(v):
        return min(255, max(0, round(v * 255)))  # round: halves to even

    H = wrap(H)
    S = min(1.0, max(0.0, S))
    L = min(1.0, max(0.0, L))
    if S == 0:
        return [byte(L)] * 3
    m2 = L * (1 + S) if L <= 0.5 else L + S - L * S
    m1 = 2 * L - m2

    def channel(h):
        h = wrap(h)
        if 6 * h < 1:
            return m1 + (m2 - m1) * h * 6
        if 2 * h < 1:
            return m2
        if 3 * h < 2:
            return m1 + (m2 - m1) * (2 / 3 - h) * 6
        return m1

    return [byte(channel(H + 1 / 3)), byte(channel(H)), byte(channel(H - 1 / 3))]


def hslvar(img, oh, os_, ol):
    out = np.empty_like(img)
    for y in range(img.shape[0]):
        for x in range(img.shape[1]):
            h, s, l = rgb_to_hsl(*(int(v) for v in img[y, x]))
            out[y, x] = hsl_to_rgb(h + oh / 360, s + os_ / 100, l + ol / 100)
    return out


def to_hsv99(r, g, b):
    """Hue 0..359, saturation and value 0..99 (integers); divisions truncate
    toward zero."""
    r, g, b = (np.round(c / 255 * 99).astype(np.int64) for c in (r, g, b))
    v = np.maximum(np.maximum(r, g), b)
    d = v - np.minimum(np.minimum(r, g), b)
    s = np.where(v == 0, 0, d * 99 // np.maximum(v, 1))
    dd = np.maximum(d, 1)
    h = np.where(r == v, tdiv((g - b) * 60, dd),
                 np.where(g == v, tdiv((b - r) * 60, dd) + 120, tdiv((r - g) * 60, dd) + 240))
    h = np.where(h < 0, h + 360, h)
    return np.where(s == 0, 0, h), s, v


def from_hsv99(h, s, v):
    h = np.where(h < 0, h + 360, np.where(h > 359, h - 360, h))
    s, v = np.clip(s, 0, 99), np.clip(v, 0, 99)
    f, sector = h % 60, h // 60
    p = v - v * s // 99
    q = v - v * s * f // 5940
    t = v - v * s * (60 - f) // 5940
    chans = (np.choose(sector, [v, q, p, p, t, v]), np.choose(sector, [t, v, v, q, p, p]),
             np.choose(sector, [p, p, t, v, v, q]))
    return tuple(np.round(np.where(s == 0, v, c) / 99 * 255).astype(np.int64) for c in chans)


def hsvvar(img, oh, os_, ov):
    h, s, v = to_hsv99(*planes(img))
    return stack(*from_hsv99(h + oh, s + os_, v + ov))


def match_hsv(img, hue, sat, val, match, nomatch):
    h, s, v = to_hsv99(*planes(img))
    inside = (h >= hue[0]) & (h <= hue[1]) & (s >= sat[0]) & (s <= sat[1]) & (v >= val[0]) & (v <= val[1])
    return np.where(inside[..., None], np.array(match), np.array(nomatch))


def gray_map(img):
    """Each pixel becomes the entry of its gray level in a map of 256 colours:
    (i, 255 - i, 7i mod 256)."""
    i = np.arange(256)
    cmap = np.stack([i, 255 - i, (i * 7) % 256], axis=-1)
    return cmap[gray(*planes(img))]


def threshold(img, down, up, downval, upval):
    out = img.copy()
    for c in range(3):
        v = out[..., c]
        v = np.where(v <= down[c], downval[c], v)
        out[..., c] = np.where(v > up[c], upval[c], v)
    return out


def cast_range(img, begin, end, cast):
    inside = np.all((img >= np.array(begin)) & (img <= np.array(end)), axis=-1)
    return np.where(inside[..., None], np.array(cast), img)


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
    "tone_contrast_35": lambda im: contrast(im, 35),
    "tone_contrast_m30": lambda im: contrast(im, -30),
    "tone_intensity_rgb": lambda im: intensity_rgb(im, 40, -25, 300),
    "tone_threshold2": lambda im: threshold2(im, 30, 220, True, False, True),
    "tone_histequalize": lambda im: hist_equalize(im, (20, 10, 5), (230, 240, 200)),
    "tone_histautoequalize": hist_auto_equalize,
    "tone_gamma": lambda im: gamma(im, 1.8, True, False, True),
    "tone_temperature_3300": lambda im: temperature(im, 3300),
    "tone_temperature_12000": lambda im: temperature(im, 12000),
    "tone_negative": lambda im: 255 - im,
    "tone_gray": lambda im: np.repeat(gray(*planes(im))[..., None], 3, axis=-1),
    "tone_redeyes": red_eyes,
    "tone_merge_40": lambda im: merge(im, im[::-1, ::-1], 40),
    "tone_hslvar": lambda im: hslvar(im, 40, -20, 10),
    "tone_hslvar_m100_30_m15": lambda im: hslvar(im, -100, 30, -15),
    "tone_hsvvar": lambda im: hsvvar(im, 75, -15, 8),
    "tone_hsvvar_m200_40_m30": lambda im: hsvvar(im, -200, 40, -30),
    "tone_matchhsv": lambda im: match_hsv(im, (15, 60), (20, 99), (30, 99), (255, 0, 255), (0, 40, 0)),
    "tone_graymap": gray_map,
    "tone_threshold": lambda im: threshold(im, (40, 50, 60), (200, 190, 180), (5, 6, 7), (250, 251, 252)),
    "tone_castrange": lambda im: cast_range(im, (100, 60, 20), (200, 160, 120), (0, 255, 0)),
}


def write_analysis(img):
    """Measurements of the photo; the equality metrics of the photo against
    its gamma-corrected version come from scikit-image's metrics."""
    from skimage.metrics import mean_squared_error, peak_signal_noise_ratio

    r, g, b = planes(img)
    lines = ["colors %d" % len(np.unique(r * 65536 + g * 256 + b))]
    counts = [np.bincount(p.ravel(), minlength=256) for p in (r, g, b, gray(r, g, b))]
    lines += ["hist %d %d %d %d %d" % (i, *(c[i] for c in counts)) for i in range(256)]
    other = gamma(img, 1.8, True, False, True)
    mse = [mean_squared_error(img[..., c], other[..., c]) for c in range(3)]
    psnr = [peak_signal_noise_ratio(img[..., c], other[..., c], data_range=255) if mse[c] else 0.0 for c in range(3)]
    mae = [np.abs(img[..., c] - other[..., c]).mean() for c in range(3)]
    pae = [np.abs(img[..., c] - other[..., c]).max() for c in range(3)]
    rmse = [math.sqrt(m) for m in mse]
    for name, v in (("psnr", psnr), ("mse", mse), ("rmse", rmse), ("pae", pae), ("mae", mae)):
        lines.append("%s %.9f %.9f" % (name, min(v), max(v)))
    with open(os.path.join(OUT, "coffee_analysis.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    img = read_ppm(os.path.join(PHOTOS, "coffee_256x192.ppm"))
    os.makedirs(OUT, exist_ok=True)
    for name, fn in CASES.items():
        write_ppm(os.path.join(OUT, name + ".ppm"), fn(img))
    write_ppm16(os.path.join(OUT, "tone_gamma48.ppm"), gamma48(img, 0.6, True, True, False))
    write_analysis(img)


if __name__ == "__main__":
    main()
