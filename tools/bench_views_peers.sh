#!/usr/bin/env bash
# Times the image view's frames beside their peers, side by side in one run:
#   - scrolling a 24-megapixel picture in a 1920 x 1080 view at 10, 33, 100,
#     250 and 800 %, unfiltered and filtered (bench/bench_views_scroll),
#     beside QPainter::drawImage of the same source rectangle (plain and
#     smooth), QImage::scaled with smooth transformation (an area mean, the
#     like-for-like peer of a filtered shrink) and libvips in-process
#     (tools/vips_peer.c: vips_shrink and vips_reduce with the linear kernel
#     for shrinks, vips_resize with the linear kernel for enlargements, one
#     thread and every core);
#   - the application's picture, a 12-megapixel photo with a 2-megapixel
#     style turned by 15 degrees, at 50 and 100 % (bench/bench_views_layers),
#     beside QPainter drawing the same composite.
# The benchmarks and the peer alternate for ROUNDS rounds (default 3) so that
# a changing load on the machine falls on all of them; the table shows the
# best and the median round. With BASE set to a folder holding older builds
# of bench_views_scroll and bench_views_layers, those run in the same rounds
# and the table gains a "before" column.
#
# libvips is a benchmark peer only: apt-get install libvips-dev
# Usage: tools/bench_views_peers.sh [release build folder with IE_BUILD_BENCH]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
ROUNDS=${ROUNDS:-3}
BASE=${BASE:-}
CORES=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"
setup_vips_peer bench_views_scroll bench_views_layers

# Runs a benchmark binary, its names prefixed.
run() {
  bench_csv "$2" "$1" --benchmark_min_time=0.5
}

# The peer: "vips <op> <threads> <zoom>" with its best of 3 runs.
vips() {
  "$WORK/vips_peer" "$1" "$2" 3 "$3" | awk -v n="vips_$1/$3/threads:$2" '{ print n, $6 }' >> "$RESULTS"
}

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS..." >&2
  for b in bench_views_scroll bench_views_layers; do
    run "$BUILD/bench/$b" ""
    [ -n "$BASE" ] && run "$BASE/$b" "before:"
  done
  for t in 1 "$CORES"; do
    for z in 10 33; do vips shrink "$t" "$z"; vips reduce "$t" "$z"; done
    for z in 250 800; do vips resize "$t" "$z"; done
  done
done

python3 - "$RESULTS" "$CORES" "$BASE" <<'EOF'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    name, ms = line.split()
    times.setdefault(name, []).append(float(ms))
cores, base = sys.argv[2], sys.argv[3]
def fig(name):
    v = times.get(name)
    return (min(v), statistics.median(v)) if v else None
def cell(f):
    return f"{f[0]:7.2f} /{f[1]:7.2f}" if f else f"{'-':>16}"
def table(title, rows):
    print(f"\n{title}")
    head = f"{'frame':28}"
    if base:
        head += f" {'before best/med ms':>18} {'ratio':>6}"
    head += f" {'ours best/med ms':>18}"
    print(head + "   peers (best/median ms, ratio ours/peer by best)")
    for label, ours, peers in rows:
        o = fig(ours)
        if not o:
            continue
        line = f"{label:28}"
        if base:
            b = fig("before:" + ours)
            line += f" {cell(b):>18} {o[0] / b[0] if b else 0:6.2f}"
        line += f" {cell(o):>18}  "
        for pname, p in peers:
            f = fig(p)
            if f:
                line += f"  {pname} {cell(f)} ({o[0] / f[0]:.2f})"
        print(line)

rows = []
for flt, fname in ((0, "unfiltered"), (1, "filtered"), (2, "filter delayed")):
    for z in (10, 33, 100, 250, 800):
        peers = [("QPainter", f"BM_QPainterScrollFrame/{z}/{1 if flt == 1 else 0}")]
        if flt == 1 and z < 100:
            peers.append(("QImage smooth", f"BM_QImageSmoothFrame/{z}"))
            for t in ("1", cores):
                peers.append((f"vips shrink {t}t", f"vips_shrink/{z}/threads:{t}"))
                peers.append((f"vips reduce {t}t", f"vips_reduce/{z}/threads:{t}"))
        if flt == 1 and z > 100:
            for t in ("1", cores):
                peers.append((f"vips resize {t}t", f"vips_resize/{z}/threads:{t}"))
        rows.append((f"24 MP {z} % {fname}", f"BM_ViewScrollFrame/{z}/{flt}", peers))
for z in (10, 25, 50):
    rows.append((f"12 MP {z} % filtered", f"BM_ViewFiltered12MP/{z}/1",
                 [("QPainter smooth", f"BM_QPainterSmooth12MP/{z}/1"), ("QImage smooth", f"BM_QImageSmooth12MP/{z}")]))
table("Scrolling (bench_views_scroll)", rows)

rows = []
for flt, fname in ((0, "unfiltered"), (1, "filtered")):
    for z in (50, 100):
        rows.append((f"photo + style {z} % {fname}", f"BM_ViewLayersFrame/{z}/{flt}/0",
                     [("QPainter", f"BM_QPainterLayersFrame/{z}/{flt}")]))
for z in (50, 100):
    rows.append((f"photo + style {z} %, turned", f"BM_ViewLayersFrame/{z}/0/1",
                 [("QPainter", f"BM_QPainterLayersFrame/{z}/0")]))
table("Photo and style (bench_views_layers)", rows)
EOF
