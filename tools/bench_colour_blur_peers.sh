#!/usr/bin/env bash
# Times our grey and 24/32-bit conversions, Gaussian blur and view repaint
# beside their peers, side by side in one run:
#   - libvips in-process (tools/vips_peer.c): vips_gaussblur sigma 5 with
#     min_ampl 0.001, with vips_concurrency_set 1 and every core;
#   - QImage::convertToFormat and QPainter::drawImage, inside our own
#     benchmarks (bench/bench_model_convert, bench/bench_model_render).
# Every picture is made in memory with the same bytes on both sides and only
# the operation is timed; both sides make a new target every pass. Ours and
# the peers alternate for ROUNDS rounds (default 5; the order swaps every
# round) so that a changing load on the machine falls on both; the table
# shows the median of each side and the median of the per-round ratios.
# CIELab is compared in tools/bench_inproc_peers.sh against libvips' packed
# path, the one that reads the same 3 bytes a pixel as ours.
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
# "round name milliseconds" for every benchmark it ran.
ours() {
  bench_csv "$round " "$BUILD/bench/$1" --benchmark_filter="$2"
}

# The peer: "vips <op> <threads>", the median of 3 runs.
vips() {
  "$WORK/vips_peer" "$1" "$2" 3 | awk -v r="$round" -v op="$1" -v t="$2" '{ print r, "vips_" op "/threads:" t, $9 }' >> "$RESULTS"
}

peers() { for t in 1 "$CORES"; do for op in blur24 blur8; do vips "$op" "$t"; done; done; }
mine() {
  ours bench_model_convert 'Gray|To32|To24|ToRGB32|ToBGR888'
  ours bench_processing_geometry 'GaussianBlur5/bits:(24|8)/threads:[01]/'
  ours bench_model_render '.'
}

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS (load $(cut -d' ' -f1 /proc/loadavg))..." >&2
  echo "$round load $(cut -d' ' -f1 /proc/loadavg)" >> "$RESULTS"
  if [ $((round % 2)) -eq 1 ]; then mine; peers; else peers; mine; fi
done

echo "threads: 1, or all cores = $CORES on both sides"
{
  for t in 1 0; do
    if [ "$t" = 1 ]; then vt=1; label="1 thread"; else vt=$CORES; label="all cores"; fi
    echo "24-bit to grey, $label|BM_24ToGray8/threads:$t/real_time|BM_Qt_24ToGrayscale8/threads:$t/real_time"
    echo "24 to 32 bits, $label|BM_24To32/threads:$t/real_time|BM_Qt_BGR888ToRGB32/threads:$t/real_time"
    echo "32 to 24 bits, $label|BM_32To24/threads:$t/real_time|BM_Qt_RGB32ToBGR888/threads:$t/real_time"
    echo "blur sigma 5 24-bit, $label|BM_GaussianBlur5/bits:24/threads:$t/real_time|vips_blur24/threads:$vt"
    echo "blur sigma 5 grey, $label|BM_GaussianBlur5/bits:8/threads:$t/real_time|vips_blur8/threads:$vt"
  done
  for z in 50 100 230; do echo "1920x1080 repaint, zoom $z %|BM_RenderToTIEBitmap/$z|BM_QPainterDrawImage/$z"; done
} | python3 "$ROOT/tools/bench_round_ratio.py" "$RESULTS"
