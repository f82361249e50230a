#!/usr/bin/env bash
# Times our convolutions (3 x 3 and 5 x 5 binomial kernels), unsharp mask
# (sigma 2, amount 1) and Gaussian blur (sigma 5) of a 4000 x 3000 24-bit
# picture in memory beside libvips in-process (tools/vips_peer.c) on the same
# bytes, with 1 and 4 threads on both sides (vips_concurrency_set and our
# core count override), in one run. libvips' convolution is timed in its
# integer precision, as ours; its unsharp mask as the plain in + (in - blur)
# of ours (vips_sharpen works on the lightness of a colour conversion: other
# work, not compared). Ours and the peer alternate for ROUNDS rounds
# (default 5; the order swaps every round) so that a changing load on the
# machine falls on both; the table shows the median of each side and the
# median of the per-round ratios ours / peer, by wall time and by the whole
# process's processor time. The load average of the machine is taken before
# every round. Two target rules, one column each:
#   new   a new image each pass: libvips makes a new memory image; ours,
#         which works in place, first copies the picture into a new bitmap
#         each pass (timed: a copy the peer does not make);
#   kept  the target kept: ours works in place on the picture; libvips'
#         process runs with the C heap told to keep freed blocks and their
#         pages (PEER_KEEPS_PAGES), after a run before the timing.
#
# libvips is a benchmark peer only: apt-get install libvips-dev
# Usage: tools/bench_filter_peers.sh [release build folder with IE_BUILD_BENCH]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
ROUNDS=${ROUNDS:-5}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"
setup_vips_peer bench_processing_geometry

RULES=${RULES:-new kept}
mine() {
  for rule in $RULES; do
    k=$([ "$rule" = kept ] && echo 1 || echo 0)
    bench_rule "$round" "$rule" "$BUILD/bench/bench_processing_geometry" \
      "^BM_(Convolve/k:[35]/threads:[14]|UnsharpMask/threads:[14]|GaussianBlur5/bits:24/threads:[14])/kept:$k/"
  done
}
peers() {
  for rule in $RULES; do
    for t in 1 4; do
      for op in conv3i conv5i usm blur24; do vips_rule "$round" "$rule" "$op" "$t"; done
    done
  done
}

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS (load $(cut -d' ' -f1 /proc/loadavg))..." >&2
  echo "$round load $(cut -d' ' -f1 /proc/loadavg)" >> "$RESULTS"
  if [ $((round % 2)) -eq 1 ]; then mine; peers; else peers; mine; fi
done

echo "load at the end $(cut -d' ' -f1 /proc/loadavg)"
for t in 1 4; do
  echo "3x3 convolution, $t thread(s)|BM_Convolve/k:3/threads:$t/kept:{k}|vips_conv3i/threads:$t"
  echo "5x5 convolution, $t thread(s)|BM_Convolve/k:5/threads:$t/kept:{k}|vips_conv5i/threads:$t"
  echo "unsharp mask in+(in-blur), $t thread(s)|BM_UnsharpMask/threads:$t/kept:{k}|vips_usm/threads:$t"
  echo "Gaussian blur sigma 5, $t thread(s)|BM_GaussianBlur5/bits:24/threads:$t/kept:{k}|vips_blur24/threads:$t"
done | python3 "$ROOT/tools/bench_round_ratio.py" "$RESULTS" $RULES
