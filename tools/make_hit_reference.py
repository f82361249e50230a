#!/usr/bin/python3
"""Writes the expected hit-test distances of the vector objects' tests
(tests/vector/interaction/hit_reference_test.cpp) to
tests/data/vector/hit_reference.txt.

The independent model is shapely (GEOS): the distance from a point to a
segment, to a wide line (a round-capped buffer of half the pen width), to a
rectangle's outline or area, to a polyline or a filled polygon whose points
are scaled from their bounding box into another frame, and to an ellipse
(an outline or a disc, compared with a tolerance: the library follows the
ellipse by straight pieces). Random cases with a fixed seed.

Needs python3-shapely. Run from the repository root:
  /usr/bin/python3 tools/make_hit_reference.py
"""
import os
import random

from shapely import affinity
from shapely.geometry import LinearRing, LineString, Point, Polygon

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "tests", "data", "vector", "hit_reference.txt")

rnd = random.Random(7320)


def coord():
    return rnd.randint(0, 400)


def frame():
    while True:
        x1, y1, x2, y2 = coord(), coord(), coord(), coord()
        if abs(x2 - x1) > 4 and abs(y2 - y1) > 4:
            return x1, y1, x2, y2


def probe():
    return rnd.randint(-40, 440), rnd.randint(-40, 440)


lines = []

# Lines: "line x1 y1 x2 y2 W px py distance".
for _ in range(60):
    x1, y1, x2, y2 = coord(), coord(), coord(), coord()
    w = rnd.choice([1, 1, 2, 4, 10])
    px, py = probe()
    seg = LineString([(x1, y1), (x2, y2)]) if (x1, y1) != (x2, y2) else Point(x1, y1)
    d = Point(px, py).distance(seg)
    if w > 1:
        d = max(0.0, d - w / 2.0)
    lines.append(f"line {x1} {y1} {x2} {y2} {w} {px} {py} {d!r}")

# Boxes with a 1-pixel pen: "box x1 y1 x2 y2 filled px py distance".
for _ in range(60):
    x1, y1, x2, y2 = frame()
    filled = rnd.randint(0, 1)
    # Half of the probes inside the frame.
    if rnd.randint(0, 1):
        px = rnd.randint(min(x1, x2), max(x1, x2))
        py = rnd.randint(min(y1, y2), max(y1, y2))
    else:
        px, py = probe()
    ring = LinearRing([(x1, y1), (x2, y1), (x2, y2), (x1, y2)])
    shape = Polygon(ring) if filled else ring
    d = Point(px, py).distance(shape)
    lines.append(f"box {x1} {y1} {x2} {y2} {filled} {px} {py} {d!r}")

# Ellipses with a 1-pixel pen: "ellipse x1 y1 x2 y2 filled px py distance"
# (x1 < x2, y1 < y2; centre and radii as the library takes them).
for _ in range(40):
    x1, y1, x2, y2 = frame()
    x1, x2 = sorted((x1, x2))
    y1, y2 = sorted((y1, y2))
    if x2 - x1 < 20 or y2 - y1 < 20:
        continue
    filled = rnd.randint(0, 1)
    px, py = probe()
    rx, ry = (x2 - x1) // 2, (y2 - y1) // 2
    cx, cy = x1 + rx, y1 + ry
    disc = affinity.scale(Point(0, 0).buffer(1.0, resolution=256), rx, ry)
    disc = affinity.translate(disc, cx, cy)
    shape = disc if filled else disc.exterior
    d = Point(px, py).distance(shape)
    lines.append(f"ellipse {x1} {y1} {x2} {y2} {filled} {px} {py} {d!r}")

# Polylines scaled into a frame: "poly closed x1 y1 x2 y2 n p0x p0y ...
# px py distance". The points' bounding box is the base frame; a point shows
# at round((p - base) * scale + frame start), halves to even (Python's round).
for _ in range(50):
    n = rnd.randint(3, 8)
    pts = [(coord(), coord()) for _ in range(n)]
    bx1, by1 = min(p[0] for p in pts), min(p[1] for p in pts)
    bx2, by2 = max(p[0] for p in pts), max(p[1] for p in pts)
    if bx2 == bx1 or by2 == by1:
        continue
    x1, y1, x2, y2 = frame()
    sx, sy = (x2 - x1) / (bx2 - bx1), (y2 - y1) / (by2 - by1)
    shown = [(round((p[0] - bx1) * sx + x1), round((p[1] - by1) * sy + y1)) for p in pts]
    closed = rnd.randint(0, 1)
    px, py = probe()
    if closed:
        poly = Polygon(shown)
        if not poly.is_valid:  # a self-crossing ring: even-odd is not GEOS's area
            continue
        shape = poly
    else:
        shape = LineString(shown)
    d = Point(px, py).distance(shape)
    flat = " ".join(f"{p[0]} {p[1]}" for p in pts)
    lines.append(f"poly {closed} {x1} {y1} {x2} {y2} {n} {flat} {px} {py} {d!r}")

os.makedirs(os.path.dirname(OUT), exist_ok=True)
with open(OUT, "w") as f:
    f.write("# Written by tools/make_hit_reference.py (shapely); do not edit.\n")
    f.write("\n".join(lines) + "\n")
print(f"{len(lines)} cases written to {OUT}")
