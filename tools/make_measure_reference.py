#!/usr/bin/python3
"""Writes the expected measurements of the vector objects' tests
(tests/vector/objects/measure_reference_test.cpp) to
tests/data/vector/measure_reference.txt.

Independent models: the length of one pixel in each unit comes from numpy
with the units' sizes in inches written out here (not the library's
formulas); lengths, areas and centroids of polygons and polylines come from
shapely (GEOS). The polygons are random star-shaped (so simple) rings with a
fixed seed; each polyline is also shown in a frame other than its points'
bounding box, as the vector objects scale their points.

Needs python3-numpy and python3-shapely. Run from the repository root:
  /usr/bin/python3 tools/make_measure_reference.py
"""
import math
import os
import random

import numpy as np
from shapely.geometry import LineString, Polygon

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "tests", "data", "vector", "measure_reference.txt")

# The length of one inch in each unit, in the units' ordinal order (pixels
# have no size in inches and are left out: one pixel is one pixel).
INCH_IN_UNIT = [
    None,  # pixels
    np.float64(1.0),  # inches
    np.float64(0.0254) / np.float64(1000.0),  # km
    np.float64(0.0254),  # metres
    np.float64(2.54),  # centimetres
    np.float64(25.4),  # millimetres
    np.float64(25400.0),  # microns
    np.float64(25400000.0),  # nanometres
    np.float64(1.0) / np.float64(12.0),  # feet
    np.float64(1.0) / np.float64(36.0),  # yards
    np.float64(1.0) / np.float64(63360.0),  # miles
]


def coefficient(unit, dpi, scale):
    if unit == 0:
        return np.float64(scale)
    return INCH_IN_UNIT[unit] / np.float64(dpi) * np.float64(scale)


def star_polygon(rng, n, cx, cy, rmin, rmax):
    """n integer points around (cx, cy) at increasing angles, no two
    consecutive points equal, making a simple polygon whose ring runs
    counter-clockwise as shapely reads it (drawn again until it is)."""
    while True:
        angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
        pts = []
        for a in angles:
            r = rng.uniform(rmin, rmax)
            p = (int(round(cx + r * math.cos(a))), int(round(cy + r * math.sin(a))))
            if not pts or p != pts[-1]:
                pts.append(p)
        if len(pts) > 1 and pts[0] == pts[-1]:
            pts.pop()
        if len(pts) < 3:
            continue
        poly = Polygon(pts)
        if poly.is_valid and poly.area > 0:
            return pts if poly.exterior.is_ccw else pts[::-1]


def main():
    rng = random.Random(20240611)
    lines = ["# Measure reference: see tools/make_measure_reference.py"]

    # Coefficients: coef <unit> <dpix> <dpiy> <scale> <cx> <cy>
    for unit in range(11):
        for dpix, dpiy in [(72, 72), (96, 96), (150, 300), (300, 300), (600, 1200), (2400, 96)]:
            for scale in [1.0, 2.5, 0.125]:
                cx = coefficient(unit, dpix, scale)
                cy = coefficient(unit, dpiy, scale)
                lines.append("coef %d %d %d %r %r %r" % (unit, dpix, dpiy, scale, float(cx), float(cy)))

    # Polylines: poly <unit> <dpix> <dpiy> <n> <points...> <frame x1 y1 x2 y2>
    #   <length> <area> <centroid x> <centroid y>
    units = [0, 4, 5, 1, 8]
    for k in range(60):
        n = rng.randint(4, 14)
        pts = star_polygon(rng, n, rng.randint(0, 800), rng.randint(0, 800), 20, 400)
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        bx1, by1, bx2, by2 = min(xs), min(ys), max(xs), max(ys)
        if k % 3 == 0:
            fx1, fy1, fx2, fy2 = bx1, by1, bx2, by2  # unchanged frame
        else:
            fx1, fy1 = rng.randint(-200, 600), rng.randint(-200, 600)
            fx2, fy2 = fx1 + rng.randint(10, 900), fy1 + rng.randint(10, 900)
        sx = (fx2 - fx1) / (bx2 - bx1) if bx2 != bx1 else 1.0
        sy = (fy2 - fy1) / (by2 - by1) if by2 != by1 else 1.0
        shown = [((x - bx1) * sx + fx1, (y - by1) * sy + fy1) for x, y in pts]
        unit = units[k % len(units)]
        dpix, dpiy = [(300, 300), (96, 150), (600, 200)][k % 3]
        cx = float(coefficient(unit, dpix, 1.0))
        cy = float(coefficient(unit, dpiy, 1.0))
        scaled = [(x * cx, y * cy) for x, y in shown]
        length = LineString(scaled).length
        area = Polygon(scaled).area
        c = Polygon(shown).centroid
        flat = " ".join("%d %d" % p for p in pts)
        lines.append("poly %d %d %d %d %s %d %d %d %d %r %r %r %r" %
                     (unit, dpix, dpiy, len(pts), flat, fx1, fy1, fx2, fy2, length, area, c.x, c.y))

    # Selections: sel <unit> <dpix> <dpiy> <count> (<n> <points...>)* <length> <area> <cx> <cy>
    # The polygons lie apart and all run the same way, so their areas add up;
    # the centroid is the first polygon's.
    for k in range(30):
        count = 1 + k % 3
        unit = units[k % len(units)]
        dpix, dpiy = [(300, 300), (72, 144)][k % 2]
        cx = float(coefficient(unit, dpix, 1.0))
        cy = float(coefficient(unit, dpiy, 1.0))
        polys = []
        for j in range(count):
            polys.append(star_polygon(rng, rng.randint(3, 10), 150 + 320 * j, 150 + rng.randint(0, 400), 10, 140))
        length = sum(Polygon([(x * cx, y * cy) for x, y in p]).exterior.length for p in polys)
        area = sum(Polygon([(x * cx, y * cy) for x, y in p]).area for p in polys)
        c = Polygon(polys[0]).centroid
        parts = " ".join("%d %s" % (len(p), " ".join("%d %d" % q for q in p)) for p in polys)
        lines.append("sel %d %d %d %d %s %r %r %r %r" % (unit, dpix, dpiy, count, parts, length, area, c.x, c.y))

    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
