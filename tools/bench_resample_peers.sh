#!/usr/bin/env bash
# Times our resampler beside libvips and ImageMagick on the same pictures, in
# one run, with one thread and with every core:
#   - Lanczos3 reduction of a 4000 x 3000 24-bit photo to 1000 x 750;
#   - bicubic enlargement x2 of a 1632 x 1224 picture.
#
# Fairness: ours is timed in memory by Google Benchmark (no decoding). The
# peers read their own memory-mapped native formats (vips .v, ImageMagick
# .mpc pixel cache), so they decode nothing either; each is also timed on a
# baseline command with the same input and an output of the same size (vips
# crop, ImageMagick crop) and the table shows the time minus that baseline
# (start-up, mapping and writing the small result). Best of REPS runs.
# vips is shown with its default reduction (a box shrink first, gap 2) and
# with --gap 0 (the whole Lanczos3 window, as ours).
#
# The peers are benchmark tools only:
#   apt-get install libvips-tools imagemagick
# Usage: tools/bench_resample_peers.sh [release build folder with IE_BUILD_BENCH]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
BENCH=$BUILD/bench/bench_processing_resample
REPS=${REPS:-5}
CORES=$(nproc)
CONVERT=/usr/bin/convert

# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"
require_peers
[ -x "$BENCH" ] || { echo "missing $BENCH (cmake -DCMAKE_BUILD_TYPE=Release -DIE_BUILD_BENCH=ON)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "making the pictures..."
$CONVERT -size 4000x3000 -seed 7 plasma:fractal -blur 0x1 -depth 8 "$WORK/big.ppm"
$CONVERT -size 1632x1224 -seed 8 plasma:fractal -blur 0x1 -depth 8 "$WORK/mid.ppm"
vips copy "$WORK/big.ppm" "$WORK/big.v"
vips copy "$WORK/mid.ppm" "$WORK/mid.v"
$CONVERT "$WORK/big.ppm" "$WORK/big.mpc"
$CONVERT "$WORK/mid.ppm" "$WORK/mid.mpc"

row() { printf '%-44s %8s %8s\n' "$1" "$2" "$3"; }

peer() {  # label threads baseline-cmd... -- op-cmd...
  local label=$1 threads=$2
  shift 2
  local base=() op=()
  while [ "$1" != "--" ]; do base+=("$1"); shift; done
  shift
  op=("$@")
  local b o
  b=$(VIPS_CONCURRENCY=$threads MAGICK_THREAD_LIMIT=$threads best_ms "${base[@]}")
  o=$(VIPS_CONCURRENCY=$threads MAGICK_THREAD_LIMIT=$threads best_ms "${op[@]}")
  row "$label, $threads thread(s)" "$o" "$((o - b))"
}

echo
row "operation" "total ms" "net ms"
for t in 1 "$CORES"; do
  peer "vips resize lanczos3 (gap 2) 12MP->1000w" "$t" \
    vips crop "$WORK/big.v" "$WORK/o.v" 0 0 1000 750 -- \
    vips resize "$WORK/big.v" "$WORK/o.v" 0.25 --kernel lanczos3
  peer "vips resize lanczos3 --gap 0 12MP->1000w" "$t" \
    vips crop "$WORK/big.v" "$WORK/o.v" 0 0 1000 750 -- \
    vips resize "$WORK/big.v" "$WORK/o.v" 0.25 --kernel lanczos3 --gap 0
  peer "ImageMagick -filter Lanczos 12MP->1000w" "$t" \
    $CONVERT "$WORK/big.mpc" -crop 1000x750+0+0 +repage "$WORK/o.ppm" -- \
    $CONVERT "$WORK/big.mpc" -filter Lanczos -resize 1000x "$WORK/o.ppm"
  peer "vips resize cubic x2 2MP" "$t" \
    vips crop "$WORK/big.v" "$WORK/o.v" 0 0 3264 2448 -- \
    vips resize "$WORK/mid.v" "$WORK/o.v" 2 --kernel cubic
  peer "ImageMagick -filter Catrom x2 2MP" "$t" \
    $CONVERT "$WORK/big.mpc" -crop 3264x2448+0+0 +repage "$WORK/o.ppm" -- \
    $CONVERT "$WORK/mid.mpc" -filter Catrom -resize 200% "$WORK/o.ppm"
done

echo
echo "ours (in memory, best and median of REPS; Arg 1 = one thread, Arg 0 = every core; bicubic runs on one thread):"
"$BENCH" --benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E "_(min|median)|^Benchmark" || "$BENCH"
