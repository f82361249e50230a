#!/usr/bin/python3
"""Writes the expected point reductions of the polygon tools' tests
(tests/vector/tools/simplify_reference_test.cpp) to
tests/data/vector/simplify_reference.txt.

The Douglas-Peucker step comes from shapely (GEOS), LineString.simplify
without topology preservation, on random open polylines with integer
vertices and several tolerances ("dp" lines). The whole reduction loop of
SimplifyPolygon ("loop" lines) is modelled here: from a tolerance of 0.1,
rounds of a radial pass (written out below) and shapely's Douglas-Peucker,
the tolerance growing by 0.1 a round, until at most MaxPoints points are
left.

Line format: kind, then the tolerance (dp) or MaxPoints (loop), the input
count and points, then the expected count and points, all on one line.

Needs python3-shapely. Run from the repository root:
  /usr/bin/python3 tools/make_simplify_reference.py
"""
import os
import random

from shapely.geometry import LineString

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "tests", "data", "vector", "simplify_reference.txt")


def random_polyline(rng, n, span):
    """A random walk of n distinct integer points."""
    pts = [(rng.randint(0, span), rng.randint(0, span))]
    while len(pts) < n:
        x, y = pts[-1]
        p = (x + rng.randint(-span // 8, span // 8), y + rng.randint(-span // 8, span // 8))
        if p != pts[-1]:
            pts.append(p)
    return pts


def dp(points, tol):
    if len(points) <= 2:
        return list(points)
    out = LineString(points).simplify(tol, preserve_topology=False)
    return [(int(round(x)), int(round(y))) for x, y in out.coords]


def radial(points, tol):
    out = [points[0]]
    last_kept = len(points) == 1
    for p in points[1:]:
        dx, dy = p[0] - out[-1][0], p[1] - out[-1][1]
        last_kept = dx * dx + dy * dy >= tol * tol
        if last_kept:
            out.append(p)
    if not last_kept:
        out.append(points[-1])
    return out


def drop_repeats(points):
    out = []
    for p in points:
        if not out or out[-1] != p:
            out.append(p)
    return out


def simplify_loop(points, max_points):
    t = 0.1
    while True:
        points = drop_repeats(dp(radial(points, t), t))
        t += 0.1
        if len(points) <= max_points:
            return points


def fmt(points):
    return "%d %s" % (len(points), " ".join("%d %d" % p for p in points))


def main():
    rng = random.Random(20261213)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        for _ in range(40):
            pts = random_polyline(rng, rng.randint(3, 60), rng.choice([50, 400, 3000]))
            # Tolerances below the shortest step, so the radial pass keeps
            # every point and the reduction is the Douglas-Peucker step alone.
            shortest = min(((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2) ** 0.5 for a, b in zip(pts, pts[1:]))
            for tol in (0.5, shortest * 0.5, shortest * 0.99):
                tol = round(tol, 3)
                f.write("dp %.3f %s | %s\n" % (tol, fmt(pts), fmt(dp(pts, tol))))
        for _ in range(25):
            pts = random_polyline(rng, rng.randint(4, 80), rng.choice([40, 200]))
            max_points = rng.randint(2, len(pts))
            f.write("loop %d %s | %s\n" % (max_points, fmt(pts), fmt(simplify_loop(pts, max_points))))


if __name__ == "__main__":
    main()
