#!/usr/bin/env python3
"""Draws the program's ten tool cursors as 32 x 32 XPM files (white shapes
with a black outline on a transparent ground) into app/resources/cursors.
The files are committed; run this again only to change a drawing."""
import math
import os
import sys

N = 32


def polygon(mask, pts):
    """Fills a polygon (even-odd rule, pixel centres)."""
    for y in range(N):
        yc = y + 0.5
        xs = []
        for (x1, y1), (x2, y2) in zip(pts, pts[1:] + pts[:1]):
            if (y1 <= yc < y2) or (y2 <= yc < y1):
                xs.append(x1 + (yc - y1) * (x2 - x1) / (y2 - y1))
        xs.sort()
        for a, b in zip(xs[::2], xs[1::2]):
            for x in range(N):
                if a <= x + 0.5 < b:
                    mask[y][x] = True


def disc(mask, cx, cy, r):
    for y in range(N):
        for x in range(N):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                mask[y][x] = True


def thick_line(mask, x1, y1, x2, y2, w):
    """A bar of width w from (x1, y1) to (x2, y2)."""
    dx, dy = x2 - x1, y2 - y1
    ln = math.hypot(dx, dy) or 1
    nx, ny = -dy / ln * w / 2, dx / ln * w / 2
    polygon(mask, [(x1 + nx, y1 + ny), (x2 + nx, y2 + ny), (x2 - nx, y2 - ny), (x1 - nx, y1 - ny)])


def arrow(mask, direction):
    """An arrow pointing north, south, west or east from the centre."""
    pts = [(16, 2), (27, 13), (20, 13), (20, 29), (12, 29), (12, 13), (5, 13)]
    turn = {"north": lambda x, y: (x, y), "south": lambda x, y: (x, 32 - y),
            "west": lambda x, y: (y, x), "east": lambda x, y: (32 - y, x)}[direction]
    polygon(mask, [turn(x, y) for x, y in pts])


def drawings():
    def new():
        return [[False] * N for _ in range(N)]

    out = {}
    m = new()  # eyedropper: a tube from the bottom-left tip up to a bulb
    thick_line(m, 2, 30, 20, 12, 4)
    disc(m, 24, 8, 6)
    out["drop"] = (m, (1, 30))
    m = new()  # pen: a slanted pencil with its point at the bottom left
    thick_line(m, 6, 26, 28, 4, 7)
    polygon(m, [(1, 31), (3.5, 22.5), (9.5, 28.5)])
    out["pen"] = (m, (1, 30))
    m = new()  # paint bucket: a tilted pail with paint running from its lip
    polygon(m, [(8, 8), (24, 4), (28, 20), (12, 26)])
    thick_line(m, 6, 10, 3, 28, 3)
    out["flood"] = (m, (3, 29))
    m = new()  # blur: a soft drop
    polygon(m, [(16, 2), (25, 18), (7, 18)])
    disc(m, 16, 20, 9)
    out["smooth"] = (m, (16, 16))
    m = new()  # clone: a stamp with a handle
    disc(m, 16, 7, 5)
    thick_line(m, 16, 10, 16, 20, 5)
    polygon(m, [(5, 20), (27, 20), (27, 27), (5, 27)])
    out["clone"] = (m, (16, 28))
    m = new()  # make-up spray: a can with a nozzle and a mist of dots
    polygon(m, [(14, 12), (26, 12), (26, 30), (14, 30)])
    polygon(m, [(17, 6), (23, 6), (23, 12), (17, 12)])
    for cx, cy in ((4, 4), (9, 3), (6, 9), (11, 7), (3, 13)):
        disc(m, cx, cy, 1.6)
    out["spray"] = (m, (4, 4))
    for d in ("north", "south", "west", "east"):
        m = new()
        arrow(m, d)
        hot = {"north": (16, 2), "south": (16, 29), "west": (2, 16), "east": (29, 16)}[d]
        out[d] = (m, hot)
    return out


def write_xpm(path, name, mask, hot):
    rows = []
    for y in range(N):
        row = ""
        for x in range(N):
            if not mask[y][x]:
                row += "."
                continue
            edge = any(not (0 <= x + dx < N and 0 <= y + dy < N and mask[y + dy][x + dx])
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            row += "X" if edge else "o"
        rows.append(row)
    with open(path, "w") as f:
        f.write("/* XPM */\n")
        f.write(f"static const char *{name}[] = {{\n")
        f.write(f'"{N} {N} 3 1 {hot[0]} {hot[1]}",\n')
        f.write('". c None",\n"X c #000000",\n"o c #FFFFFF",\n')
        f.write(",\n".join(f'"{r}"' for r in rows))
        f.write("\n};\n")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "app", "resources", "cursors")
    os.makedirs(folder, exist_ok=True)
    for name, (mask, hot) in drawings().items():
        write_xpm(os.path.join(folder, name + ".xpm"), "cursor_" + name, mask, hot)


if __name__ == "__main__":
    main()
