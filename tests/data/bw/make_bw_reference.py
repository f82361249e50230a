#!/usr/bin/python3
# Golden outputs of the black-and-white conversions, computed with numpy from
# the formulas (independently of the library): serpentine Floyd-Steinberg and
# the local mean threshold, on a 24 x 16 test picture whose pixel (x, y) is
# r = (11x + 7y) mod 256, g = (5x + 13y) mod 256, b = (3x + 17y) mod 256.
# Each output line is one row, '1' for white.
import numpy as np

W, H = 24, 16
x = np.arange(W)[None, :]
y = np.arange(H)[:, None]
r = (11 * x + 7 * y) % 256
g = (5 * x + 13 * y) % 256
b = (3 * x + 17 * y) % 256
grey = (r * 21 + g * 71 + b * 8) // 100


def floyd_steinberg(grey):
    out = np.zeros(grey.shape, dtype=int)
    cur = np.zeros(W)
    for row in range(H):
        nxt = np.zeros(W)
        d = 1 if row % 2 == 0 else -1
        cols = range(W) if d == 1 else range(W - 1, -1, -1)
        for col in cols:
            v = grey[row, col] + cur[col]
            o = 255 if np.floor(v + 0.5) >= 128 else 0
            out[row, col] = 1 if o == 255 else 0
            e = v - o
            nxt[col] += e * 5 / 16
            if 0 <= col + d < W:
                cur[col + d] += e * 7 / 16
                nxt[col + d] += e * 1 / 16
            if 0 <= col - d < W:
                nxt[col - d] += e * 3 / 16
        cur = nxt
    return out


def local_mean(grey, win, offset):
    half = win // 2
    out = np.zeros(grey.shape, dtype=int)
    for row in range(H):
        for col in range(W):
            win_ = grey[max(0, row - half + 1):min(H, row + half + 1), max(0, col - half + 1):min(W, col + half + 1)]
            t = int(win_.sum()) // win_.size - offset
            out[row, col] = 0 if grey[row, col] < t else 1
    return out


def write(name, bits):
    with open(name, "w") as f:
        for row in bits:
            f.write("".join(str(v) for v in row) + "\n")


write("fs_24x16.txt", floyd_steinberg(grey))
write("localmean_24x16_w5_o3.txt", local_mean(grey, 5, 3))
