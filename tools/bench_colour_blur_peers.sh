#!/usr/bin/env bash
# Times our grey and 24/32-bit conversions, Gaussian blur and view repaint
# beside their peers, side by side in one run:
#   - libvips in-process (tools/vips_peer.c): vips_gaussblur sigma 5 with
#     min_ampl 0.001, with vips_concurrency_set 1 and every core;
#   - QImage::convertToFormat and QPainter::drawImage, inside our own
#     benchmarks (bench/bench_model_convert, bench/bench_model_render).
# Every picture is made in memory with the same bytes on both sides and only
# the operation is timed. Two target rules, one column each:
#   new   a new image each pass: the conversions make a new bitmap each pass
#         as QImage::convertToFormat makes a new image (ours in huge pages,
#         Qt's C heap in 4 KB pages); the blur, which works in place, first
#         copies the picture into a new bitmap each pass (timed; libvips
#         makes a new memory image);
#   kept  the target kept: ours converts into one kept bitmap and blurs in
#         place; the peers' processes run with the C heap told to keep
#         freed blocks and their pages (PEER_KEEPS_PAGES) after a pass
#         before the timing.
# The repaints have one rule of their own ("view"): both sides draw into the
# view's image kept from pass to pass and allocate nothing per pass, so a
# second column would time the same work again; they run once a round, in a
# table of their own.
# Ours and the peers run as separate processes and alternate for ROUNDS
# rounds (default 5; the order swaps every round) so that a changing load on
# the machine falls on both; the table shows the median of each side and the
# median of the per-round ratios, by wall time and by the whole process's
# processor time. CIELab is compared in tools/bench_inproc_peers.sh against
# libvips' packed path, the one that reads the same 3 bytes a pixel as ours.
#
# PARTS="convert blur repaint" (default) or some of them: the rows that run.
#
# libvips is a benchmark peer only: apt-get install libvips-dev
# Usage: tools/bench_colour_blur_peers.sh [release build folder with IE_BUILD_BENCH]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
ROUNDS=${ROUNDS:-5}
RULES=${RULES:-new kept}
PARTS=${PARTS:-convert blur repaint}
CORES=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"
setup_vips_peer bench_model_convert bench_processing_geometry bench_model_render

B=$BUILD/bench
part() { [[ " $PARTS " == *" $1 "* ]]; }
mine() {
  for rule in $RULES; do
    k=$([ "$rule" = kept ] && echo 1 || echo 0)
    if part convert; then
      bench_rule "$round" "$rule" "$B/bench_model_convert" "^BM_(24ToGray8|24To32|32To24)/threads:[01]/kept:$k/"
    fi
    if part blur; then
      bench_rule "$round" "$rule" "$B/bench_processing_geometry" "^BM_GaussianBlur5/bits:(24|8)/threads:[01]/kept:$k/"
    fi
  done
  if part repaint; then bench_rule "$round" view "$B/bench_model_render" "^BM_RenderToTIEBitmap"; fi
}
peers() {
  for rule in $RULES; do
    if part convert; then
      PEER=1 bench_rule "$round" "$rule" "$B/bench_model_convert" "^BM_Qt_(24ToGrayscale8|BGR888ToRGB32|RGB32ToBGR888)/"
    fi
    if part blur; then
      for t in 1 "$CORES"; do for op in blur24 blur8; do vips_rule "$round" "$rule" "$op" "$t"; done; done
    fi
  done
  if part repaint; then bench_rule "$round" view "$B/bench_model_render" "^BM_QPainterDrawImage"; fi
}

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS (load $(cut -d' ' -f1 /proc/loadavg))..." >&2
  echo "$round load $(cut -d' ' -f1 /proc/loadavg)" >> "$RESULTS"
  if [ $((round % 2)) -eq 1 ]; then mine; peers; else peers; mine; fi
done

echo "threads: 1, or all cores = $CORES on both sides; load at the end $(cut -d' ' -f1 /proc/loadavg)"
if part convert || part blur; then {
  for t in 1 0; do
    if [ "$t" = 1 ]; then vt=1; label="1 thread"; else vt=$CORES; label="all cores"; fi
    echo "24-bit to grey, $label|BM_24ToGray8/threads:$t/kept:{k}|BM_Qt_24ToGrayscale8/threads:$t"
    echo "24 to 32 bits, $label|BM_24To32/threads:$t/kept:{k}|BM_Qt_BGR888ToRGB32/threads:$t"
    echo "32 to 24 bits, $label|BM_32To24/threads:$t/kept:{k}|BM_Qt_RGB32ToBGR888/threads:$t"
    echo "blur sigma 5 24-bit, $label|BM_GaussianBlur5/bits:24/threads:$t/kept:{k}|vips_blur24/threads:$vt"
    echo "blur sigma 5 grey, $label|BM_GaussianBlur5/bits:8/threads:$t/kept:{k}|vips_blur8/threads:$vt"
  done
} | python3 "$ROOT/tools/bench_round_ratio.py" "$RESULTS" $RULES; fi
if part repaint; then
  echo
  echo "repaints: both sides draw into their kept view image (one rule)"
  for z in 50 100 230; do echo "1920x1080 repaint, zoom $z %|BM_RenderToTIEBitmap/$z|BM_QPainterDrawImage/$z"; done |
    python3 "$ROOT/tools/bench_round_ratio.py" "$RESULTS" view
fi
