#!/usr/bin/env bash
# Times our CIELab conversions, grey and 24/32-bit conversions, Gaussian blur
# and view repaint beside their peers, side by side in one run:
#   - libvips in-process (tools/vips_peer.c): vips_colourspace to and from
#     CIELab, vips_gaussblur sigma 5 with min_ampl 0.001, with
#     vips_concurrency_set 1 and every core;
#   - QImage::convertToFormat and QPainter::drawImage, inside our own
#     benchmarks (bench/bench_model_convert, bench/bench_model_render).
# Every picture is made in memory with the same bytes on both sides and only
# the operation is timed. The benchmarks and the peer alternate for ROUNDS
# rounds (default 5) so that a changing load on the machine falls on both;
# the table shows the best and the median round of each.
#
# libvips is a benchmark peer only: apt-get install libvips-dev
# Usage: tools/bench_colour_blur_peers.sh [release build folder with IE_BUILD_BENCH]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
ROUNDS=${ROUNDS:-5}
CORES=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"
setup_vips_peer bench_model_convert bench_processing_geometry bench_model_render

# Runs one of our benchmark binaries with a filter and appends
# "name milliseconds" for every benchmark it ran.
ours() {
  bench_csv "" "$BUILD/bench/$1" --benchmark_filter="$2"
}

# The peer: "vips <op> <threads>" with its best of 3 runs.
vips() {
  "$WORK/vips_peer" "$1" "$2" 3 | awk -v op="$1" -v t="$2" '{ print "vips_" op "/threads:" t, $6 }' >> "$RESULTS"
}

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS..." >&2
  ours bench_model_convert 'CIELab|Gray|To32|To24|ToRGB32|ToBGR888'
  for t in 1 "$CORES"; do for op in lab srgb blur24 blur8; do vips "$op" "$t"; done; done
  ours bench_processing_geometry 'GaussianBlur'
  ours bench_model_render '.'
done

python3 - "$RESULTS" "$CORES" <<'EOF'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    name, ms = line.split()
    times.setdefault(name, []).append(float(ms))
cores = sys.argv[2]
def fig(name):
    v = times.get(name)
    return (min(v), statistics.median(v)) if v else None
rows = []
for t, label in (("1", "1 thread"), ("0", "all cores")):
    vt = "1" if t == "1" else cores
    rows += [
        (f"24-bit to CIELab, {label}", f"BM_24ToCIELab/threads:{t}/real_time", f"vips_lab/threads:{vt}"),
        (f"CIELab to 24-bit, {label}", f"BM_CIELabTo24/threads:{t}/real_time", f"vips_srgb/threads:{vt}"),
        (f"24-bit to grey, {label}", f"BM_24ToGray8/threads:{t}/real_time", f"BM_Qt_24ToGrayscale8/threads:{t}/real_time"),
        (f"24 to 32 bits, {label}", f"BM_24To32/threads:{t}/real_time", f"BM_Qt_BGR888ToRGB32/threads:{t}/real_time"),
        (f"32 to 24 bits, {label}", f"BM_32To24/threads:{t}/real_time", f"BM_Qt_RGB32ToBGR888/threads:{t}/real_time"),
        (f"48 to 24 bits, {label}", f"BM_48To24/threads:{t}/real_time", None),
        (f"blur sigma 5 24-bit, {label}", f"BM_GaussianBlur5/bits:24/threads:{t}/real_time", f"vips_blur24/threads:{vt}"),
        (f"blur sigma 5 grey, {label}", f"BM_GaussianBlur5/bits:8/threads:{t}/real_time", f"vips_blur8/threads:{vt}"),
    ]
for z in ("50", "100", "230"):
    rows.append((f"1920x1080 repaint, zoom {z} %", f"BM_RenderToTIEBitmap/{z}", f"BM_QPainterDrawImage/{z}"))
print(f"{'work':34} {'ours best/median ms':>22} {'peer best/median ms':>22} {'ratio best/median':>18}")
for label, a, b in rows:
    fa, fb = fig(a), fig(b) if b else None
    if not fa:
        continue
    peer = f"{fb[0]:9.2f} /{fb[1]:9.2f}" if fb else f"{'-':>20}"
    ratio = f"{fa[0] / fb[0]:7.2f} /{fa[1] / fb[1]:6.2f}" if fb else f"{'-':>15}"
    print(f"{label:34} {fa[0]:9.2f} /{fa[1]:9.2f}   {peer}   {ratio}")
EOF
