#!/usr/bin/python3
"""Writes the DXF drawings of the vector objects' import tests
(tests/vector/tools/dxf_test.cpp) into tests/data/vector/dxf, with the
places the importer must give their lines, circles and arcs.

The drawings are written by ezdxf, an independent DXF writer: lines, circles
and arcs at known coordinates in the model space, a block holding a line of
its own (its INSERT and the block's line are not imported), and a polyline
and a text (skipped); and a drawing without an extent. The expected pixel
places are computed here from the drawing's extent and the image size: the
extent's top-left corner at the image's, the y axis flipped, one uniform
scale that fits the extent. The tests also read the drawing with CR LF line
ends, converted when they run. ezdxf stamps the time and new handles into
every file it writes, so a new run changes the drawings but not the
expected places.

Needs python3-ezdxf. Run from the repository root:
  /usr/bin/python3 tools/make_dxf_fixtures.py
"""
import math
import os

import ezdxf

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "tests", "data", "vector", "dxf")

# The image the tests import into.
W, H = 400, 300
# The drawing's extent.
EXTMIN = (-20.0, 10.0)
EXTMAX = (179.5, 160.25)

LINES = [((-20.0, 10.0), (179.5, 160.25)), ((0.0, 100.0), (150.0, 100.0)), ((42.125, 20.5), (42.125, 150.0))]
CIRCLES = [((50.0, 60.0), 25.0), ((120.5, 130.0), 12.75)]
ARCS = [((80.0, 50.0), 30.0, 0.0, 90.0), ((10.0, 140.0), 8.5, 45.0, 300.0)]


def mapping():
    min_x, min_y = EXTMIN
    max_x, max_y = EXTMAX
    s = min(W / (max_x - min_x + 1), H / (max_y - min_y + 1))
    top = math.trunc((max_y - min_y) * s)

    def to_pixel(x, y):
        return math.trunc((x - min_x) * s), top - math.trunc((y - min_y) * s)

    return to_pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    doc = ezdxf.new("R2010")
    msp = doc.modelspace()
    # ezdxf copies the model space's extent into the header when it saves.
    msp.dxf.extmin = (EXTMIN[0], EXTMIN[1], 0.0)
    msp.dxf.extmax = (EXTMAX[0], EXTMAX[1], 0.0)
    block = doc.blocks.new(name="MARK")
    block.add_line((0, 0), (5, 5))
    block.add_circle((0, 0), 3)
    for a, b in LINES:
        msp.add_line(a, b)
    for c, r in CIRCLES:
        msp.add_circle(c, r)
    for c, r, a1, a2 in ARCS:
        msp.add_arc(c, r, a1, a2)
    msp.add_lwpolyline([(0, 0), (10, 0), (10, 10)])
    msp.add_text("skipped", dxfattribs={"insert": (5, 5)})
    msp.add_blockref("MARK", (30, 30))
    path = os.path.join(OUT, "shapes.dxf")
    doc.saveas(path)
    # A drawing whose extent was never computed: ezdxf writes $EXTMIN above
    # $EXTMAX (1e20 and -1e20), which the importer takes as no extent, so
    # the default (0, 0)-(1000, 1000) holds: in a 1001 x 1001 image the
    # scale is 1 and y is flipped.
    doc = ezdxf.new("R12")
    doc.modelspace().add_line((0, 0), (1000, 1000))
    doc.modelspace().add_circle((500, 250), 100)
    doc.saveas(os.path.join(OUT, "no_extent.dxf"))

    to_pixel = mapping()
    with open(os.path.join(OUT, "shapes_expected.txt"), "w") as f:
        f.write("# kind x1 y1 x2 y2 [a1 a2], image %d x %d, z-order from the bottom\n" % (W, H))
        for a, b in LINES:
            f.write("LINE %d %d %d %d\n" % (to_pixel(*a) + to_pixel(*b)))
        for (cx, cy), r in CIRCLES:
            x1, y1 = to_pixel(cx - r, cy - r)
            x2, y2 = to_pixel(cx + r, cy + r)
            f.write("ELLIPSE %d %d %d %d\n" % (min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)))
        for (cx, cy), r, a1, a2 in ARCS:
            x1, y1 = to_pixel(cx - r, cy - r)
            x2, y2 = to_pixel(cx + r, cy + r)
            f.write("ARC %d %d %d %d %.17g %.17g\n" % (min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2),
                                                      2 * math.pi - math.radians(a1), 2 * math.pi - math.radians(a2)))


if __name__ == "__main__":
    main()
