#!/usr/bin/python3
"""The Pillow side of tools/bench_save_peers.sh: saves a picture (read into
memory once, before the timing) to a file RUNS times at the settings of a
row of bench/bench_format_save.cpp and prints

    <row> <median wall ms> <median processor ms>

where the processor time is the whole process's (every thread, user and
system) for one save. Rows: 0 JPEG quality 80, 4:2:0, baseline, standard
Huffman tables; 4 PNG level 9 with a filter chosen per row among all five.
Pillow has no setting for the row filters: without "optimize" it chooses
among four (none, sub, up, Paeth; never average), which libpng does not
offer, so the level 5 rows with and without filters (1, 2) and level 1 (3)
are not its; with "optimize" it chooses among all five by the same rule as
libpng (the same filter on every row of the bench picture) and compresses
at level 9, which is row 4.

    pillow_save_peer.py <input> <output> <row> [runs (5)]
"""
import resource
import statistics
import sys
import time

from PIL import Image


def cpu_ms():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return (u.ru_utime + u.ru_stime) * 1e3


def main():
    src, out, row = sys.argv[1], sys.argv[2], int(sys.argv[3])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    if row not in (0, 4):
        sys.exit(f"row {row}: Pillow cannot write this row's PNG filters and level")
    im = Image.open(src)
    im.load()
    walls, cpus = [], []
    for i in range(-1, runs):  # one warming save
        w0, c0 = time.perf_counter(), cpu_ms()
        if row == 0:
            im.save(out, "JPEG", quality=80, subsampling=2, optimize=False, progressive=False)
        else:
            im.save(out, "PNG", optimize=True)
        if i >= 0:
            walls.append((time.perf_counter() - w0) * 1e3)
            cpus.append(cpu_ms() - c0)
    print(row, f"{statistics.median(walls):.3f}", f"{statistics.median(cpus):.3f}")


if __name__ == "__main__":
    main()
