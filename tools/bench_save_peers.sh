#!/usr/bin/env bash
# Times saving the result beside Pillow and libvips saving the same pixels at
# the same settings, each side its own process, the order swapping every
# round:
#   ours    bench/bench_format_save (the I/O component's SaveToFile)
#   vips    tools/vips_save_peer.c (vips_jpegsave, vips_pngsave, in-process)
#   Pillow  tools/pillow_save_peer.py (Image.save)
# Rows: JPEG quality 80, 4:2:0, baseline, standard Huffman tables; PNG
# level 5 without row filters (ours' default); PNG level 5 with a filter
# chosen per row; PNG level 1 without row filters; PNG level 9 with a filter
# chosen per row. Ours and libvips choose the filters through libpng; Pillow
# has no filter setting and chooses among four of the five (never average)
# unless told to "optimize", when it chooses among all five as libpng does
# and compresses at level 9: Pillow is the peer of the JPEG row and the
# level 9 row only, the rows where it does the same work.
# Every side reads the picture into memory before its timing and writes no
# metadata. Figures: the wall time and the whole process's processor time
# (every thread, user and system) of one save, medians of the rounds, and
# ours / peer as the median of the per-round ratios with their range.
#
# The check: every row's files are decoded (Pillow) and compared with ours.
# A PNG must give our pixels exactly and come within PNG_SIZE_TOL (default
# 0.5 %) of our file's size (a larger difference is other filters or other
# compression: other work); a JPEG must come within JPEG_PSNR_MIN dB
# (default 50) of ours' decoded pixels and within 2 % of its size. A row whose peer fails the check is marked FAILED and the
# script exits 1 after the table.
#
# The picture: INPUT (default: the first photo of tools/make_grid_bench_photos.sh's
# folder, 4000 x 3000), turned into a PPM first so that no side reads or
# writes its metadata.
# Knobs: ROUNDS (5), RUNS (saves per process, 3), INPUT, JPEG_PSNR_MIN,
# PNG_SIZE_TOL (a fraction), ROWS (a subset of "0 1 2 3 4").
# Usage: tools/bench_save_peers.sh [bench build folder]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
BENCH=$BUILD/bench/bench_format_save
ROUNDS=${ROUNDS:-5}
RUNS=${RUNS:-3}
JPEG_PSNR_MIN=${JPEG_PSNR_MIN:-50}
PNG_SIZE_TOL=${PNG_SIZE_TOL:-0.005}
ROWS=${ROWS:-0 1 2 3 4}
INPUT=${INPUT:-$(find /tmp/grid_bench_photos -maxdepth 1 -name '*.jpg' 2> /dev/null | sort | head -1)}
PY=/usr/bin/python3
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

[ -x "$BENCH" ] || { echo "missing $BENCH (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
[ -n "$INPUT" ] && [ -f "$INPUT" ] || { echo "no INPUT picture (tools/make_grid_bench_photos.sh)" >&2; exit 1; }
pkg-config --exists vips || { echo "missing libvips (apt-get install libvips-dev)" >&2; exit 1; }
"$PY" -c 'import PIL, numpy' || { echo "missing Pillow or numpy (apt-get install python3-pil python3-numpy)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck disable=SC2046
cc -O2 "$ROOT/tools/vips_save_peer.c" -o "$WORK/vips_save_peer" $(pkg-config --cflags --libs vips)
"$PY" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2])' "$INPUT" "$WORK/input.ppm"
RESULTS=$WORK/results
: > "$RESULTS"
EXT=(jpg png png png png)

ours() {
  IE_SAVE_INPUT=$WORK/input.ppm IE_SAVE_DIR=$WORK "$BENCH" --benchmark_filter="^BM_SaveResult/$1/" \
    --benchmark_min_time=1 --benchmark_format=csv 2> /dev/null |
    awk -F, -v p="$round ours $1" '/^"BM_/ { f = 1; if ($5 == "us") f = 1e-3; if ($5 == "ns") f = 1e-6; print p, $3 * f, $4 * f }' >> "$RESULTS"
}
vips() {
  "$WORK/vips_save_peer" "$WORK/input.ppm" "$WORK/vips_$1.${EXT[$1]}" "$1" "$RUNS" | awk -v p="$round vips" '{ print p, $1, $2, $3 }' >> "$RESULTS"
}
pillow() {
  [ "$1" = 0 ] || [ "$1" = 4 ] || return 0
  "$PY" "$ROOT/tools/pillow_save_peer.py" "$WORK/input.ppm" "$WORK/pillow_$1.${EXT[$1]}" "$1" "$RUNS" |
    awk -v p="$round pillow" '{ print p, $1, $2, $3 }' >> "$RESULTS"
}

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS, load $(cut -d' ' -f1 /proc/loadavg)" >&2
  echo "load before round $round: $(cut -d' ' -f1 /proc/loadavg)"
  for row in $ROWS; do
    if [ $(((round + row) % 2)) -eq 1 ]; then
      ours "$row"; vips "$row"; pillow "$row"
    else
      pillow "$row"; vips "$row"; ours "$row"
    fi
  done
done
echo "load at the end: $(cut -d' ' -f1 /proc/loadavg)"

"$PY" - "$RESULTS" "$WORK" "$JPEG_PSNR_MIN" "$PNG_SIZE_TOL" << 'EOF'
import os, statistics, sys
import numpy as np
from PIL import Image
results, work, psnr_min, size_tol = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
rows = {}
for line in open(results):
    rnd, side, row, wall, cpu = line.split()
    rows.setdefault((side, row), {})[rnd] = (float(wall), float(cpu))
names = {"0": "JPEG q80 4:2:0", "1": "PNG level 5, no filter", "2": "PNG level 5, filter per row",
         "3": "PNG level 1, no filter", "4": "PNG level 9, filter per row"}
ext = {"0": "jpg", "1": "png", "2": "png", "3": "png", "4": "png"}
def pixels(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)
def check(row, side):
    mine, theirs = f"{work}/ours_{row}.{ext[row]}", f"{work}/{side}_{row}.{ext[row]}"
    a, b = pixels(mine), pixels(theirs)
    size = os.path.getsize(theirs) / os.path.getsize(mine)
    if a.shape != b.shape:
        return False, "other size"
    mse = float(np.mean((a - b) ** 2))
    if ext[row] == "png":
        return mse == 0 and abs(size - 1) <= size_tol, f"pixels {'equal' if mse == 0 else 'differ'}, size x{size:.4f}"
    psnr = float("inf") if mse == 0 else 10 * np.log10(255 ** 2 / mse)
    return psnr >= psnr_min and abs(size - 1) <= 0.02, f"PSNR {psnr:.1f} dB, size x{size:.3f}"
def spread(v):
    return f"{statistics.median(v):.2f} ({min(v):.2f}-{max(v):.2f})"
failed = False
print("ms: medians of the rounds (one save); ratio: median of the per-round ratios ours / peer, range in brackets")
print(f"{'row':<28} {'peer':<7} {'ours ms wall/cpu':>17} {'peer ms wall/cpu':>17} {'wall ratio':>18} {'processor ratio':>18}  check")
for row in sorted(names):
    ours = rows.get(("ours", row), {})
    for side in ("vips", "pillow"):
        peer = rows.get((side, row), {})
        common = sorted(set(ours) & set(peer))
        if not common:
            continue
        ok, why = check(row, side)
        failed |= not ok
        med = lambda d, k: statistics.median(v[k] for v in d.values())
        rw = [ours[r][0] / peer[r][0] for r in common]
        rc = [ours[r][1] / peer[r][1] for r in common]
        print(f"{names[row]:<28} {side:<7} {med(ours,0):8.1f}/{med(ours,1):<8.1f} {med(peer,0):8.1f}/{med(peer,1):<8.1f} "
              f"{spread(rw):>18} {spread(rc):>18}  {'ok' if ok else 'FAILED'}: {why}")
sys.exit(1 if failed else 0)
EOF
