#!/usr/bin/env python3
"""Draws the pictures of the program's 21 toolbar buttons as XPM files into
app/resources/toolbar: each a strip of two 32 x 32 cells (the picture in
colour, then greyed for a disabled button) on a magenta ground, which the
buttons take as transparent (the bottom-left pixel of a cell is the key).
The files are committed; run this again only to change a drawing."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_cursors import N, disc, polygon, thick_line  # noqa: E402

KEY = (255, 0, 255)
OUTLINE = (40, 40, 40)


def new():
    return [[False] * N for _ in range(N)]


def rect(x1, y1, x2, y2):
    m = new()
    polygon(m, [(x1, y1), (x2, y1), (x2, y2), (x1, y2)])
    return m


def poly(pts):
    m = new()
    polygon(m, pts)
    return m


def circle(cx, cy, r):
    m = new()
    disc(m, cx, cy, r)
    return m


def ring(cx, cy, r1, r2):
    m = circle(cx, cy, r2)
    hole = circle(cx, cy, r1)
    return [[m[y][x] and not hole[y][x] for x in range(N)] for y in range(N)]


def bar(x1, y1, x2, y2, w):
    m = new()
    thick_line(m, x1, y1, x2, y2, w)
    return m


def union(*masks):
    return [[any(m[y][x] for m in masks) for x in range(N)] for y in range(N)]


def arrow_path(pts, w):
    return union(*[bar(a[0], a[1], b[0], b[1], w) for a, b in zip(pts, pts[1:])])


# Each picture: shapes painted in order, (mask, fill colour, outlined).
def pictures():
    p = {}
    p["open"] = [  # a yellow folder, its front flap open
        (poly([(2, 8), (12, 8), (14, 11), (27, 11), (27, 27), (2, 27)]), (214, 170, 40), True),
        (poly([(6, 15), (30, 15), (26, 27), (2, 27)]), (250, 214, 90), True)]
    p["save"] = [  # a blue diskette with a white label and a shutter
        (poly([(3, 3), (26, 3), (29, 6), (29, 29), (3, 29)]), (40, 80, 170), True),
        (rect(8, 3, 23, 12), (220, 220, 230), True),
        (rect(18, 5, 21, 10), (40, 80, 170), False),
        (rect(7, 17, 25, 29), (250, 250, 250), True)]
    p["print"] = [  # a grey printer with a sheet coming out
        (rect(9, 2, 23, 12), (250, 250, 250), True),
        (rect(2, 11, 30, 24), (150, 150, 160), True),
        (rect(8, 19, 24, 30), (250, 250, 250), True),
        (rect(24, 14, 27, 16), (60, 200, 60), False)]
    p["copy"] = [  # two sheets, one over the other
        (rect(3, 3, 19, 23), (235, 235, 235), True),
        (rect(12, 9, 28, 29), (255, 255, 255), True),
        (union(*[rect(15, y, 25, y + 1) for y in (14, 18, 22)]), (90, 90, 90), False)]
    p["paste"] = [  # a clipboard with a sheet on it
        (rect(4, 5, 24, 29), (170, 120, 60), True),
        (rect(10, 2, 18, 8), (190, 190, 190), True),
        (rect(13, 12, 29, 30), (255, 255, 255), True),
        (union(*[rect(16, y, 26, y + 1) for y in (17, 21, 25)]), (90, 90, 90), False)]
    p["camera"] = [  # a camera with its lens
        (rect(2, 9, 30, 27), (70, 70, 80), True),
        (rect(10, 5, 21, 10), (70, 70, 80), True),
        (circle(16, 18, 7), (200, 200, 210), True),
        (circle(16, 18, 4), (40, 90, 180), False),
        (rect(24, 12, 28, 14), (240, 200, 60), False)]
    p["move"] = [  # arrows to the four sides: move and resize
        (union(bar(16, 4, 16, 28, 4), bar(4, 16, 28, 16, 4),
               poly([(16, 1), (22, 8), (10, 8)]), poly([(16, 31), (22, 24), (10, 24)]),
               poly([(1, 16), (8, 10), (8, 22)]), poly([(31, 16), (24, 10), (24, 22)])), (30, 140, 70), True)]
    p["haircut"] = [  # scissors: two blades and two red rings
        (bar(6, 4, 22, 22, 4), (200, 200, 210), True),
        (bar(26, 4, 10, 22, 4), (200, 200, 210), True),
        (ring(8, 25, 2.5, 5.5), (210, 40, 40), True),
        (ring(24, 25, 2.5, 5.5), (210, 40, 40), True)]
    p["eyedropper"] = [  # a dropper: glass tube and rubber bulb, a drop below
        (bar(6, 26, 20, 12, 5), (190, 220, 250), True),
        (circle(24, 8, 6), (60, 60, 70), True),
        (poly([(4, 25), (7, 31), (1, 31)]), (40, 110, 220), False)]
    p["blur"] = [  # a soft drop of water
        (union(poly([(16, 2), (25, 18), (7, 18)]), circle(16, 20, 9)), (120, 180, 240), True),
        (circle(12, 21, 3), (220, 240, 255), False)]
    p["smudge"] = [  # a finger tip pushing a smear of colour
        (union(bar(3, 26, 22, 26, 5), bar(5, 20, 20, 20, 3)), (160, 90, 50), False),
        (union(bar(18, 6, 26, 20, 8), circle(24, 21, 4.5)), (240, 200, 170), True)]
    p["clone"] = [  # a stamp with a handle
        (circle(16, 6, 5), (200, 50, 50), True),
        (bar(16, 9, 16, 20, 5), (200, 50, 50), True),
        (rect(4, 19, 28, 26), (150, 150, 160), True),
        (rect(6, 26, 26, 29), (40, 40, 40), False)]
    p["spray"] = [  # a pink can with its nozzle and a mist
        (rect(14, 12, 27, 30), (230, 110, 160), True),
        (rect(17, 6, 24, 12), (200, 200, 210), True),
        (union(*[circle(x, y, 1.6) for x, y in ((5, 4), (10, 3), (7, 9), (12, 7), (3, 13), (9, 14))]),
         (230, 110, 160), False)]
    p["lasso"] = [  # a rope loop with its end hanging down
        (ring(17, 12, 8, 11), (170, 120, 60), True),
        (arrow_path([(9, 18), (6, 24), (10, 30)], 3), (170, 120, 60), True)]
    dashes = union(*([rect(x, 4, x + 3, 6) for x in range(4, 28, 6)] + [rect(x, 26, x + 3, 28) for x in range(4, 28, 6)]
                     + [rect(4, y, 6, y + 3) for y in range(4, 28, 6)] + [rect(26, y, 28, y + 3) for y in range(4, 28, 6)]))
    p["rectangle"] = [(dashes, (20, 20, 20), False)]
    p["crop"] = [  # two crop marks over each other
        (union(bar(8, 2, 8, 24, 3), bar(8, 24, 30, 24, 3)), (40, 40, 40), False),
        (union(bar(2, 8, 24, 8, 3), bar(24, 8, 24, 30, 3)), (60, 120, 210), False)]
    p["auto"] = [  # a play button: the styles shown one after another
        (circle(16, 16, 14), (40, 150, 80), True),
        (poly([(12, 8), (25, 16), (12, 24)]), (255, 255, 255), False)]
    p["colors"] = [  # a palette with its paints
        (union(circle(16, 16, 14)), (225, 190, 140), True),
        (circle(20, 22, 3), KEY, False),
        (circle(9, 12, 3), (210, 40, 40), True),
        (circle(16, 8, 3), (240, 200, 40), True),
        (circle(23, 11, 3), (40, 110, 220), True),
        (circle(9, 21, 3), (40, 160, 70), True)]
    p["preview"] = [  # a sheet of four portraits
        (rect(2, 2, 14, 14), (250, 250, 250), True), (rect(18, 2, 30, 14), (250, 250, 250), True),
        (rect(2, 18, 14, 30), (250, 250, 250), True), (rect(18, 18, 30, 30), (250, 250, 250), True),
        (union(circle(8, 8, 3.5), circle(24, 8, 3.5), circle(8, 24, 3.5), circle(24, 24, 3.5)), (120, 70, 30), False)]
    p["gallery"] = [  # a framed portrait
        (rect(2, 3, 30, 29), (170, 110, 50), True),
        (rect(6, 7, 26, 25), (200, 230, 250), True),
        (union(circle(16, 14, 4), poly([(9, 25), (11, 19), (21, 19), (23, 25)])), (230, 170, 130), False),
        (poly([(11, 12), (16, 8), (21, 12), (21, 15), (11, 15)]), (110, 60, 20), False)]
    p["exit"] = [  # a door with an arrow leading out
        (rect(4, 2, 18, 30), (170, 110, 50), True),
        (circle(15, 17, 1.5), (240, 200, 60), False),
        (union(bar(14, 16, 27, 16, 4), poly([(31, 16), (24, 9), (24, 23)])), (210, 40, 40), True)]
    return p


def paint(shapes):
    img = [[KEY] * N for _ in range(N)]
    for mask, colour, outlined in shapes:
        for y in range(N):
            for x in range(N):
                if not mask[y][x]:
                    continue
                edge = outlined and any(not (0 <= x + dx < N and 0 <= y + dy < N and mask[y + dy][x + dx])
                                        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                img[y][x] = OUTLINE if edge else colour
    img[N - 1][0] = KEY  # the transparency key of the cell
    return img


def greyed(img):
    out = []
    for row in img:
        r = []
        for c in row:
            if c == KEY:
                r.append(KEY)
            else:
                v = int(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2])
                v = 128 + v // 2
                r.append((v, v, v))
        out.append(r)
    return out


def write_xpm(path, name, img):
    colours = {}
    for row in img:
        for c in row:
            colours.setdefault(c, None)
    chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    codes = {c: chars[i] for i, c in enumerate(colours)}
    with open(path, "w") as f:
        f.write("/* XPM */\n")
        f.write(f"static const char *{name}[] = {{\n")
        f.write(f'"{len(img[0])} {len(img)} {len(codes)} 1",\n')
        for c, k in codes.items():
            f.write(f'"{k} c #{c[0]:02X}{c[1]:02X}{c[2]:02X}",\n')
        f.write(",\n".join('"' + "".join(codes[c] for c in row) + '"' for row in img))
        f.write("\n};\n")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "app", "resources", "toolbar")
    os.makedirs(folder, exist_ok=True)
    for name, shapes in pictures().items():
        colour = paint(shapes)
        grey = greyed(colour)
        strip = [a + b for a, b in zip(colour, grey)]
        write_xpm(os.path.join(folder, name + ".xpm"), "toolbar_" + name, strip)


if __name__ == "__main__":
    main()
