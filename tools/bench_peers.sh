#!/usr/bin/env bash
# Runs every peer benchmark in one command, one after another, each printing
# its own table (ours / peer as the median of per-round ratios, the threads,
# input and output stated): docs/performance.md lists what each compares.
#   tools/bench_inproc_peers.sh    quarter turn, Lanczos3, bicubic, CIELab,
#                                  JPEG 2000, JPEG, PNG and PSD
#   tools/bench_tiff_peers.sh      TIFF LZW / Deflate / G4 beside libtiff
#   bench_format_gif               GIF frames beside giflib (alternating)
#   tools/bench_colour_blur_peers.sh, bench_filter_peers.sh
#   tools/bench_views_peers.sh     the image view's frames
#   tools/bench_grid_peers.sh      the thumbnail grid (when the photo folder
#                                  of tools/make_grid_bench_photos.sh exists)
# The build: bash tools/setup.sh bench, then cmake --preset bench && cmake
# --build --preset bench (Release; never the sanitizer build). The peers are
# installed for measuring only (libvips-dev, libtiff-dev, libgif-dev with
# "setup.sh bench"; libpng-dev).
# Every script reports its rows under two target rules, "new" (a new image
# each pass, each library's own allocator) and "kept" (the target kept, the
# C heap told to keep freed pages): docs/performance.md, "Running". The GIF
# benchmark, whose two sides share one process, runs as called and then with
# the heap keeping freed pages.
# Usage: tools/bench_peers.sh [bench build folder] [grid photo folder]
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
FOLDER=${2:-/tmp/grid_bench_photos}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
status=0

section() { printf '\n===== %s (load %s, %s cores)\n' "$1" "$(cut -d' ' -f1 /proc/loadavg)" "$(nproc)"; }
step() {
  local title=$1
  shift
  section "$title"
  "$@" || { echo "(failed: $*)"; status=1; }
}

step "in-process peers" "$ROOT/tools/bench_inproc_peers.sh" "$BUILD"
step "TIFF beside libtiff" "$ROOT/tools/bench_tiff_peers.sh" "ours=$BUILD/bench/bench_format_tiff"
# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"
step "GIF beside giflib (raw frames, grid load, composed loads), rule new" "$BUILD/bench/bench_format_gif" --benchmark_filter='/[01]/0/'
step "GIF beside giflib, rule kept" env GLIBC_TUNABLES="$PEER_KEEPS_PAGES" "$BUILD/bench/bench_format_gif" --benchmark_filter='/[01]/0/'

for s in colour_blur filter views; do
  step "$s peers" "$ROOT/tools/bench_${s}_peers.sh" "$BUILD"
done
if [ -d "$FOLDER" ]; then
  step "thumbnail grid beside vips_thumbnail" "$ROOT/tools/bench_grid_peers.sh" "$BUILD" "$FOLDER"
else
  section "thumbnail grid: skipped, no $FOLDER (tools/make_grid_bench_photos.sh)"
fi
exit $status
