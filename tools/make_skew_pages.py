#!/usr/bin/python3
"""Writes the scanned-page fixtures of the skew and orientation tests.

A 480 x 640 page of text lines (DejaVu Sans 14 px, black on white) is drawn
with Pillow, turned counter-clockwise by a known angle (bilinear, white
corners) and thresholded at 128 into a 1-bit PBM. The angle is in the file
name (m for minus). page_turned90 is the upright page turned by 90 degrees.

Needs python3-pil and fonts-dejavu-core (tools/setup.sh). Run from the
repository root:
  /usr/bin/python3 tools/make_skew_pages.py
"""
import os

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "tests", "data", "skew")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

WORDS = ("the salon opens at nine and the first client of the day asks for a short cut with a "
         "soft fringe while the colourist mixes a warm copper tone for the booking at ten the "
         "receptionist confirms the afternoon appointments and the stylist sweeps the floor").split()


def page():
    img = Image.new("L", (480, 640), 255)
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, 14)
    y, i = 60, 0
    while y < 580:
        line, width = [], 0
        while True:
            w = WORDS[i % len(WORDS)]
            wl = draw.textlength(w + " ", font=font)
            if width + wl > 360:
                break
            line.append(w)
            width += wl
            i += 1
        draw.text((60, y), " ".join(line), fill=0, font=font)
        y += 24
    return img


def save(img, name):
    bw = img.point(lambda v: 255 if v >= 128 else 0).convert("1")
    bw.save(os.path.join(OUT, name + ".pbm"))


def main():
    os.makedirs(OUT, exist_ok=True)
    base = page()
    for angle, name in ((0, "page_0"), (3, "page_3"), (-4.5, "page_m4_5")):
        save(base.rotate(angle, resample=Image.BILINEAR, fillcolor=255), name)
    save(base.rotate(90, expand=True, fillcolor=255), "page_turned90")


if __name__ == "__main__":
    main()
