#!/usr/bin/python3
"""Writes the program's sample data below a data root (the folder given as
the only argument):

  px2012.ini                 a valid settings file
  Photos/Mold.JPG            a public-domain portrait photograph (the
  Photos/Astronaut.JPG       astronaut picture in tools/sample/)
  Styles1..Styles7, User     in each of the seven type folders, numbered
                             hair styles 1.PNG, 2.PNG, ... drawn here: hair
                             over the place of a head, transparent around it
  Styles6b/<type>/<n>.JPG    side views of the Styles6 styles
  Gallery/, Preview/         empty

The drawings are deterministic (fixed seeds). Existing files are kept, so
running it again only fills in what is missing. Needs python3-numpy and
python3-pil (Debian packages)."""
import os
import sys
import zlib

import numpy as np
from PIL import Image

TYPES = ["Short and Light", "Short and Dark", "Medium and Light", "Medium and Dark",
         "Long and Light", "Long and Dark", "For Men"]
COLLECTIONS = ["Styles%d" % i for i in range(1, 8)] + ["User"]
PORTRAIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample", "astronaut.png")
SETTINGS = """[Plexaro 2012]
Version=2012
ThumbsSize=185
AutoTime=3
PercColorMix=40
IntensityMakeUp=5
StylesButton=Styles1
TypeButton=Short and Light
"""
LIGHT = [(196, 152, 84), (168, 118, 66), (178, 92, 48), (205, 170, 110)]
DARK = [(58, 40, 26), (32, 26, 22), (88, 54, 30), (45, 30, 40)]
W, H = 240, 300


def seed_of(*parts):
    return zlib.crc32("/".join(parts).encode())


def hair_style(collection, kind, number):
    """One style as an RGBA array: the hair over a head centred near the
    middle; transparent (alpha 0, RGB white) elsewhere, (0, 0) included."""
    rng = np.random.default_rng(seed_of(collection, kind, str(number)))
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    cx = W / 2 + rng.uniform(-4, 4)
    face_cy, face_rx, face_ry = 170.0, 62.0, 84.0
    volume = rng.uniform(0, 18) + (collection == "Styles3") * 10
    men = kind == "For Men"
    length = {"Short": 50, "Medium": 130, "Long": 215}[kind.split()[0]] if not men else 22
    # The crown: an ellipse over the top of the head.
    crown_ry = (face_ry + 18 + volume) * (0.85 if men else 1.0)
    crown = ((x - cx) / (face_rx + 22 + volume)) ** 2 + ((y - (face_cy - 8)) / crown_ry) ** 2 <= 1
    crown &= y < face_cy + 10
    # The sides fall from the temples, with a waved outer edge and a rounded end.
    wave = rng.uniform(2, 9) * np.sin(y / rng.uniform(9, 16) + rng.uniform(0, 6))
    half = face_rx + 18 + volume * 0.7 + wave
    bottom = face_cy - 20 + length + 6 * np.sin(x / 11.0)
    sides = (np.abs(x - cx) <= half) & (y >= face_cy - 40) & (y <= bottom)
    hair = crown | sides
    # The face stays free below a hairline with a fringe cut into it.
    part = cx + rng.uniform(-25, 25)
    fringe = face_cy - face_ry * (0.45 if men else rng.uniform(0.2, 0.55))
    fringe = fringe + rng.uniform(3, 10) * np.abs(np.sin((x - part) / rng.uniform(7, 14))) + \
        0.12 * np.abs(x - part)
    face = (((x - cx) / face_rx) ** 2 + ((y - face_cy) / face_ry) ** 2 <= 1) & (y > fringe)
    neck = (np.abs(x - cx) < face_rx * 0.55) & (y > face_cy)
    hair &= ~(face | neck)
    # Colour: the base, strands along the fall, a lit band on the crown.
    base = np.array((LIGHT if kind.endswith("Light") else DARK)[rng.integers(4)], dtype=np.float64)
    if men:
        base = np.array(DARK[rng.integers(4)], dtype=np.float64) if number % 2 else base
    angle = np.arctan2(y - (face_cy - 40), x - part)
    strands = 0.55 * np.sin(angle * rng.uniform(40, 70)) + 0.45 * np.sin(angle * 23 + x / 9.0)
    shade = 1.0 + 0.16 * strands - 0.25 * np.clip((y - face_cy) / 250.0, 0, 1)
    light = np.exp(-(((x - cx + 20) / 45.0) ** 2 + ((y - (face_cy - face_ry)) / 22.0) ** 2))
    rgb = base[None, None, :] * shade[:, :, None] + 70 * light[:, :, None]
    rgb = np.clip(rgb, 8, 235)
    # Soft edges: the alpha falls off over a pixel or two.
    alpha = hair.astype(np.float64)
    soft = alpha.copy()
    for dy, dx in ((0, 1), (0, -1), (1, 0), (-1, 0)):
        soft += np.roll(np.roll(alpha, dy, axis=0), dx, axis=1)
    alpha = np.where(hair, np.clip(soft / 5.0 * 1.4, 0, 1), 0) * 255
    out = np.zeros((H, W, 4), dtype=np.uint8)
    out[:, :, :3] = np.where(hair[:, :, None], rgb, 255).astype(np.uint8)
    out[:, :, 3] = alpha.astype(np.uint8)
    out[0, 0] = (255, 255, 255, 0)
    return out


def side_view(style):
    """A side view of a style: a head in profile with the style's hair
    colour over its back, on a light ground."""
    h, w = 398, 277
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    img = np.empty((h, w, 3))
    img[:] = (228, 232, 226)
    head = ((x - 140) / 78.0) ** 2 + ((y - 190) / 102.0) ** 2 <= 1
    nose = ((x - 214) / 14.0) ** 2 + ((y - 200) / 20.0) ** 2 <= 1
    neck = (x > 100) & (x < 170) & (y > 260)
    skin = head | nose | neck
    img[skin] = (226, 184, 150)
    mask = style[:, :, 3] > 128
    colour = style[mask][:, :3].mean(axis=0) if mask.any() else np.array((60, 40, 26))
    length = mask.any(axis=1).nonzero()[0]
    bottom = 190 + (length.max() - 170 if length.size else 40)
    back = (((x - 128) / 92.0) ** 2 + ((y - 178) / 112.0) ** 2 <= 1) & ((x < 150) | (y < 140))
    back |= (x > 55) & (x < 120) & (y > 170) & (y < bottom)
    back &= ~(nose | ((x > 150) & (y > 140)))
    img[back] = colour * (0.9 + 0.1 * np.sin(y[back] / 4.0))[:, None]
    return Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB")


def write_new(path, save):
    if not os.path.exists(path):
        save(path)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_sample_data.py <data root>")
    root = sys.argv[1]
    for d in ["Photos", "Gallery", "Preview"] + ["Styles6b/" + t for t in TYPES] + \
             [c + "/" + t for c in COLLECTIONS for t in TYPES]:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    ini = os.path.join(root, "px2012.ini")
    if not os.path.exists(ini):
        with open(ini, "w") as f:
            f.write(SETTINGS)
    photo = Image.open(PORTRAIT).convert("RGB")
    write_new(os.path.join(root, "Photos", "Mold.JPG"), lambda p: photo.save(p, "JPEG", quality=90))
    head = photo.crop((130, 20, 340, 300)).resize((420, 560), Image.LANCZOS)
    write_new(os.path.join(root, "Photos", "Astronaut.JPG"), lambda p: head.save(p, "JPEG", quality=90))
    for c in COLLECTIONS:
        for t in TYPES:
            for n in range(1, (3 if c == "User" else 4) + 1):
                path = os.path.join(root, c, t, "%d.PNG" % n)
                if os.path.exists(path) and not (c == "Styles6"):
                    continue
                style = hair_style(c, t, n)
                write_new(path, lambda p: Image.fromarray(style, "RGBA").save(p, "PNG"))
                if c == "Styles6":
                    side = os.path.join(root, "Styles6b", t, "%d.JPG" % n)
                    write_new(side, lambda p: side_view(style).save(p, "JPEG", quality=88))


if __name__ == "__main__":
    main()
