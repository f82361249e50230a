#!/usr/bin/python3
# Computes with numpy, independently of the C++ code, what the air brush's
# square dab makes of a fixed 40 x 40 picture, for the cases of
# airbrush_test.cpp (keep the two tables alike). Writes
# tests/data/app/buttons/airbrush_expected.bin: per case 40 x 40 RGB bytes,
# rows from the top.
#
# Needs python3-numpy. Run from the repository root:
#   /usr/bin/python3 tests/app/buttons/airbrush_expected.py
import numpy as np

W = H = 40

# (size, intensity, (r, g, b), x, y)
CASES = [
    (20, 50, (255, 0, 128), 20, 20),
    (7, 33, (10, 200, 77), 3, 5),
    (2, 100, (1, 2, 3), 30, 30),
    (15, 1, (0, 0, 0), 38, 38),
    (10, 50, (0, 0, 0), 12, 25),
    (12, 77, (254, 254, 254), 5, 30),
    (1, 100, (0, 0, 0), 20, 20),
]


def background():
    y, x = np.mgrid[0:H, 0:W]
    r = (x * 37 + y * 11) % 256
    g = (x * 5 + y * 71 + 3) % 256
    b = (x * 13 + y * 3 + 128) % 256
    return np.stack([r, g, b], axis=-1).astype(np.float64)


def dab(img, size, intensity, colour, cx, cy):
    out = img.copy()
    t = intensity / 100.0
    left, top = cx - size // 2, cy - size // 2
    # A filled square without outline covers size - 1 pixels each way.
    mask = np.full((size, size, 3), 255.0)
    mask[: size - 1, : size - 1] = colour
    for j in range(size):
        for i in range(size):
            x, y = left + i, top + j
            if not (0 <= x < W and 0 <= y < H):
                continue
            m = mask[j, i]
            if (m == 255).all():
                continue
            res = np.rint((1 - t) * img[y, x] + t * m)  # ties to even
            if (res == 255).all():
                continue  # white is the transparent colour of the result
            out[y, x] = res
    return out


def main():
    base = background()
    with open("tests/data/app/buttons/airbrush_expected.bin", "wb") as f:
        for size, intensity, colour, x, y in CASES:
            f.write(dab(base, size, intensity, np.array(colour, dtype=np.float64), x, y).astype(np.uint8).tobytes())


if __name__ == "__main__":
    main()
