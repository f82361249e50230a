#!/usr/bin/python3
"""Writes the colour-mix test data of the hair-style program.

tests/data/app/colour_mix/style.png: a 60 x 50 style, transparent white
ground and a 40 x 30 opaque block of varied colours at (10, 10).
tests/data/app/colour_mix/expected.png: the block mixed with the colour
(200, 120, 40) at mix level 40, computed with numpy: every channel becomes
hair x 0.6 + colour x 0.4 (double precision), rounded half to even.

Run: /usr/bin/python3 tools/make_colour_mix_data.py (needs python3-numpy and
python3-pil).
"""
import os

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "app", "colour_mix")
TARGET = np.array([200, 120, 40], dtype=np.float64)
MIX = 40


def main():
    os.makedirs(OUT, exist_ok=True)
    style = np.zeros((50, 60, 4), dtype=np.uint8)
    style[:, :, :3] = 255
    y, x = np.mgrid[0:30, 0:40]
    block = np.stack([10 + 3 * x + y, 5 * y + x, (x * y) % 200], axis=-1).astype(np.uint8)
    style[10:40, 10:50, :3] = block
    style[10:40, 10:50, 3] = 255
    Image.fromarray(style, "RGBA").save(os.path.join(OUT, "style.png"))
    hair = block.astype(np.float64)
    keep = (100 - MIX) / 100.0
    mixed = hair * keep + TARGET * (MIX / 100.0)
    expected = np.clip(np.rint(mixed), 0, 255).astype(np.uint8)
    Image.fromarray(expected, "RGB").save(os.path.join(OUT, "expected.png"))


if __name__ == "__main__":
    main()
