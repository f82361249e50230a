#!/usr/bin/env python3
"""Writes the hand-built seeds of the TIFF editing fuzz targets.

fuzz/corpus/fuzz_format_tiff_edit (page removal, page insertion, EXIF
injection) and fuzz/corpus/fuzz_io_tiffhandler (the editor's loader and
writer) get small files of the layouts the editors must handle without
losing data or growing out of proportion: a big-endian file of two pages, a
page with colour and resolution tags, sub-directories shared at every level,
strips that overlap, nesting past the copier's depth limit, a tiled page with
a stray strip tag, and a thumbnail of JPEG interchange data alone in a
SubIFD. Run from the repository's root; the files are rewritten each time.
"""
import os
import struct

SHORT, LONG, RATIONAL = 3, 4, 5


class Tiff:
    """A TIFF put together in memory: data blocks and directories in the
    order they are added, each returning its offset."""

    def __init__(self, big=False):
        self.e = ">" if big else "<"
        self.b = bytearray(b"MM\0\x2a\0\0\0\0" if big else b"II\x2a\0\0\0\0\0")

    def add(self, data):
        if len(self.b) % 2:
            self.b += b"\0"
        at = len(self.b)
        self.b += data
        return at

    def values(self, fmt, vals):
        return struct.pack(self.e + fmt * len(vals), *vals)

    def dir(self, entries, nxt=0):
        """entries: (tag, type, count, value) with value an int (inline or an
        offset) or bytes (inline, at most four)."""
        d = struct.pack(self.e + "H", len(entries))
        for tag, typ, count, value in sorted(entries, key=lambda e: e[0]):
            d += struct.pack(self.e + "HHI", tag, typ, count)
            if isinstance(value, bytes):
                d += value.ljust(4, b"\0")
            elif typ == SHORT and count <= 2:
                d += struct.pack(self.e + "HH", value, 0)
            else:
                d += struct.pack(self.e + "I", value)
        return self.add(d + struct.pack(self.e + "I", nxt))

    def first(self, at):
        self.b[4:8] = struct.pack(self.e + "I", at)

    def grey(self, w, h, strip):
        return [(256, SHORT, 1, w), (257, SHORT, 1, h), (258, SHORT, 1, 8), (259, SHORT, 1, 1),
                (262, SHORT, 1, 1), (273, LONG, 1, strip), (277, SHORT, 1, 1), (278, SHORT, 1, h),
                (279, LONG, 1, w * h)]


def big_endian_pages():
    t = Tiff(big=True)
    s1, s2 = t.add(bytes(range(16))), t.add(bytes(range(100, 104)))
    p2 = t.dir(t.grey(2, 2, s2) + [(269, 2, 4, b"doc\0")])
    t.first(t.dir(t.grey(4, 4, s1), p2))
    return t.b


def colour_tags():
    t = Tiff()
    strip = t.add(bytes(range(12)))
    rat = lambda *v: t.add(t.values("I", [x for f in v for x in (int(f * 10000), 10000)]))
    t.first(t.dir([(256, SHORT, 1, 2), (257, SHORT, 1, 2), (258, SHORT, 3, t.add(t.values("H", [8, 8, 8]))),
                   (259, SHORT, 1, 1), (262, SHORT, 1, 2), (273, LONG, 1, strip), (277, SHORT, 1, 3),
                   (278, SHORT, 1, 2), (279, LONG, 1, 12), (282, RATIONAL, 1, rat(28.35)),
                   (283, RATIONAL, 1, rat(28.35)), (296, SHORT, 1, 3), (318, RATIONAL, 2, rat(0.3127, 0.329)),
                   (319, RATIONAL, 6, rat(0.64, 0.33, 0.3, 0.6, 0.15, 0.06)),
                   (529, RATIONAL, 3, rat(0.299, 0.587, 0.114)), (532, RATIONAL, 6, rat(0, 255, 128, 255, 128, 255))]))
    return t.b


def shared_subifds():
    """Six levels of six sub-directories, each directory's SubIFDs holding
    all six of the level below, all with one strip."""
    t = Tiff()
    strip = t.add(b"x" * 64)
    other = t.dir(t.grey(8, 8, strip))
    below = []
    for level in range(6, -1, -1):
        here = []
        for _ in range(1 if level == 0 else 6):
            e = t.grey(8, 8, strip)
            if below:
                e.append((330, LONG, len(below), t.add(t.values("I", below))))
            here.append(t.dir(e, other if level == 0 else 0))
        below = here
    t.first(below[0])
    return t.b


def overlapping_strips():
    t = Tiff()
    data = t.add(b"d" * 512)
    n = 256
    offs = t.add(t.values("I", [data + k for k in range(n)]))
    counts = t.add(t.values("I", [512 - k for k in range(n)]))
    t.first(t.dir([(256, SHORT, 1, 32), (257, SHORT, 1, n), (258, SHORT, 1, 8), (259, SHORT, 1, 1),
                   (262, SHORT, 1, 1), (273, LONG, n, offs), (277, SHORT, 1, 1), (278, SHORT, 1, 1),
                   (279, LONG, n, counts)]))
    return t.b


def deep_nesting():
    t = Tiff()
    strip = t.add(b"yyyy")
    dirs = {}
    below = 0
    for k in range(69, 0, -1):
        e = t.grey(2, 2, strip)
        if below:
            e.append((330, LONG, 1, below))
        below = dirs[k] = t.dir(e)
    page = t.grey(2, 2, strip) + [(330, LONG, 2, t.add(t.values("I", [dirs[1], dirs[64]])))]
    t.first(t.dir(page))
    return t.b


def tiles_with_stray_strip():
    t = Tiff()
    junk, tile = t.add(b"j" * 256), t.add(bytes(range(256)))
    t.first(t.dir([(256, SHORT, 1, 16), (257, SHORT, 1, 16), (258, SHORT, 1, 8), (259, SHORT, 1, 1),
                   (262, SHORT, 1, 1), (273, LONG, 1, junk), (277, SHORT, 1, 1), (322, SHORT, 1, 16),
                   (323, SHORT, 1, 16), (324, LONG, 1, tile), (325, LONG, 1, 256)]))
    return t.b


# A JPEG's markers around a scan (not a picture any decoder shows: the
# editors only move the bytes).
JPEG = (b"\xff\xd8\xff\xdb\x00\x43\x00" + bytes(range(1, 65)) + b"\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00"
        b"\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\x12\x34\x56\xff\xd9")


def thumbnail_subifd():
    t = Tiff()
    j, strip = t.add(JPEG), t.add(bytes(range(64)))
    sos = JPEG.index(b"\xff\xda")
    thumb = t.dir([(254, LONG, 1, 1), (256, SHORT, 1, 8), (257, SHORT, 1, 8), (259, SHORT, 1, 6),
                   (513, LONG, 1, j), (514, LONG, 1, len(JPEG))])
    ojpeg = t.dir([(256, SHORT, 1, 8), (257, SHORT, 1, 8), (258, SHORT, 1, 8), (259, SHORT, 1, 6),
                   (262, SHORT, 1, 1), (277, SHORT, 1, 1), (279, LONG, 1, len(JPEG) - sos), (513, LONG, 1, j),
                   (514, LONG, 1, len(JPEG))])
    t.first(t.dir(t.grey(8, 8, strip) + [(330, LONG, 1, thumb)], ojpeg))
    return t.b


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    edit = "fuzz/corpus/fuzz_format_tiff_edit"
    write(edit, "be_two_pages.tif", big_endian_pages())
    write(edit, "colour_tags.tif", colour_tags())
    write(edit, "shared_subifds.tif", shared_subifds())
    write(edit, "overlapping_strips.tif", overlapping_strips())
    write(edit, "deep_nesting.tif", deep_nesting())
    write(edit, "tiles_stray_strip.tif", tiles_with_stray_strip())
    handler = "fuzz/corpus/fuzz_io_tiffhandler"
    write(handler, "thumbnail_subifd.tif", thumbnail_subifd())
    write(handler, "tiles_stray_strip.tif", tiles_with_stray_strip())


if __name__ == "__main__":
    main()
