#!/usr/bin/python3
"""Writes the layers and the expected results of the layer merge tests.

An independent model of the merge of two layers (and the upper layer's mask),
written from the compositing rules rather than from the C++ code:

- canvas origin (min(0, x0, x1), min(0, y0, y1)); the result covers the
  canvas from that origin, or only the union of the two layers' boxes when
  the lower layer is not layer 0;
- per pixel s0 = min(a0, T0) / 255 and s1 = min(a1, m, T1) / 255 (m the
  mask's grey value, 0 outside the mask); where both layers cover:
  J = (1 - s1) s0, K = s1 + J, colour round((s1 c1 + J c0) / K) (c1 when K is
  0), alpha round(255 K); where one layer covers: its colour and its alpha
  value; elsewhere the background colour and alpha 0; rounding halves to
  even; no alpha file when every alpha is 255.

Run from the repository root:
  /usr/bin/python3 tests/data/views/make_merge_reference.py
"""
import os

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "merge")
BG = np.array([30, 60, 90], dtype=np.float64)  # the view's background (RGB)

# name: (layers as (w, h, x, y, transparency, alpha kind, is mask), lower, upper)
CASES = {
    "canvas": ([(100, 60, 0, 0, 255, "random", False), (50, 40, -20, 10, 180, "random", False)], 0, 1),
    "union_mask": ([(20, 20, 0, 0, 255, "none", False), (40, 30, 10, 10, 255, "none", False),
                    (30, 20, 60, 45, 128, "random", False), (30, 20, 65, 40, 255, "none", True)], 1, 2),
    "zero_alpha": ([(64, 48, 0, 0, 255, "holes", False), (64, 48, 8, 6, 255, "holes", False)], 0, 1),
    "opaque": ([(32, 24, 0, 0, 255, "none", False), (16, 8, 4, 4, 255, "none", False)], 0, 1),
}


def write_pnm(path, arr):
    h, w = arr.shape[:2]
    magic = b"P6" if arr.ndim == 3 else b"P5"
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (magic, w, h))
        f.write(arr.astype(np.uint8).tobytes())


def make_layers(rng, specs):
    layers = []
    for w, h, x, y, t, kind, is_mask in specs:
        if is_mask:
            colour = np.repeat(rng.integers(0, 256, (h, w, 1)), 3, axis=2)
        else:
            colour = rng.integers(0, 256, (h, w, 3))
        alpha = None
        if kind == "random":
            alpha = rng.integers(0, 256, (h, w))
        elif kind == "holes":
            alpha = rng.integers(0, 256, (h, w))
            alpha[rng.random((h, w)) < 0.3] = 0
        layers.append(dict(colour=colour, alpha=alpha, x=x, y=y, t=t, is_mask=is_mask))
    return layers


def merge(l0, l1, mask, union):
    h0, w0 = l0["colour"].shape[:2]
    h1, w1 = l1["colour"].shape[:2]
    ox, oy = min(0, l0["x"], l1["x"]), min(0, l0["y"], l1["y"])
    e0, e1, g0, g1 = l0["x"] - ox, l1["x"] - ox, l0["y"] - oy, l1["y"] - oy
    fr, fb = max(w0 + e0, w1 + e1), max(h0 + g0, h1 + g1)
    dx0, dy0 = (min(e0, e1), min(g0, g1)) if union else (0, 0)
    W, H = fr - dx0, fb - dy0

    def place(layer, e, g, values, fill):
        out = np.full((fb, fr) + values.shape[2:], fill, dtype=np.float64)
        h, w = values.shape[:2]
        out[g:g + h, e:e + w] = values
        return out

    def alpha_of(layer):
        a = layer["alpha"] if layer["alpha"] is not None else np.full(layer["colour"].shape[:2], 255)
        return np.minimum(a, layer["t"])

    cov0 = place(l0, e0, g0, np.ones((h0, w0)), 0) > 0
    cov1 = place(l1, e1, g1, np.ones((h1, w1)), 0) > 0
    c0 = place(l0, e0, g0, l0["colour"], 0)
    c1 = place(l1, e1, g1, l1["colour"], 0)
    v0 = place(l0, e0, g0, alpha_of(l0), 0)
    v1 = place(l1, e1, g1, alpha_of(l1), 0)
    if mask is not None:
        m = np.zeros((fb, fr))
        mh, mw = mask["colour"].shape[:2]
        mx, my = mask["x"] - ox, mask["y"] - oy
        x_lo, y_lo = max(mx, 0), max(my, 0)
        x_hi, y_hi = min(mx + mw, fr), min(my + mh, fb)
        if x_lo < x_hi and y_lo < y_hi:
            m[y_lo:y_hi, x_lo:x_hi] = mask["colour"][y_lo - my:y_hi - my, x_lo - mx:x_hi - mx, 0]
        v1 = np.minimum(v1, m)
    s0, s1 = v0 / 255.0, v1 / 255.0
    J = (1.0 - s1) * s0
    K = s1 + J
    colour = np.zeros((fb, fr, 3))
    alpha = np.zeros((fb, fr))
    both = cov0 & cov1
    with np.errstate(divide="ignore", invalid="ignore"):
        mixed = (s1[..., None] * c1 + J[..., None] * c0) / K[..., None]
    mixed = np.where((K == 0)[..., None], c1, mixed)
    colour[both] = np.clip(np.rint(mixed[both]), 0, 255)
    alpha[both] = np.clip(np.rint(K[both] * 255.0), 0, 255)
    only1, only0, none = cov1 & ~cov0, cov0 & ~cov1, ~cov0 & ~cov1
    colour[only1], alpha[only1] = c1[only1], v1[only1]
    colour[only0], alpha[only0] = c0[only0], v0[only0]
    colour[none], alpha[none] = BG, 0
    return colour[dy0:dy0 + H, dx0:dx0 + W], alpha[dy0:dy0 + H, dx0:dx0 + W]


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(20261212)
    for name, (specs, lower, upper) in CASES.items():
        layers = make_layers(rng, specs)
        for i, layer in enumerate(layers):
            write_pnm(os.path.join(OUT, "%s_l%d.ppm" % (name, i)), layer["colour"])
            if layer["alpha"] is not None:
                write_pnm(os.path.join(OUT, "%s_l%d_alpha.pgm" % (name, i)), layer["alpha"])
        mask = layers[upper + 1] if upper + 1 < len(layers) and layers[upper + 1]["is_mask"] else None
        colour, alpha = merge(layers[lower], layers[upper], mask, lower > 0)
        write_pnm(os.path.join(OUT, "%s_expected.ppm" % name), colour)
        if (alpha != 255).any():
            write_pnm(os.path.join(OUT, "%s_expected_alpha.pgm" % name), alpha)


if __name__ == "__main__":
    main()
