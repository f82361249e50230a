#!/usr/bin/env bash
# Times our tone operations beside libvips and ImageMagick on the same
# 4000 x 3000 24-bit picture, in one run, on one thread:
#   - hue/saturation/lightness shift: ImageMagick -modulate (HSL);
#   - hue/saturation/value shift: ImageMagick -modulate in HSB (its HSV);
#   - linear contrast: ImageMagick -brightness-contrast, vips linear;
#   - histogram equalisation: ImageMagick -equalize (per channel), vips
#     hist_equal (on the luminance-like band mean).
# What differs: the peers' formulas are their own (nearest equivalents, not
# the same curves); ImageMagick works in 16-bit quantum. Ours is timed in
# memory by Google Benchmark; the peers read their native memory-mapped
# formats (vips .v, ImageMagick .mpc) and each is shown net of a copy of the
# same picture (start-up, mapping and writing the result). Best of REPS runs.
#
# The peers are benchmark tools only:
#   apt-get install libvips-tools imagemagick
# Usage: tools/bench_tone_peers.sh [bench build folder]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
BENCH=$BUILD/bench/bench_processing_tone
REPS=${REPS:-5}
CONVERT=/usr/bin/convert

# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"
require_peers
[ -x "$BENCH" ] || { echo "missing $BENCH (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "making the picture..."
$CONVERT -size 4000x3000 -seed 7 plasma:fractal -blur 0x1 -depth 8 "$WORK/big.ppm"
vips copy "$WORK/big.ppm" "$WORK/big.v"
$CONVERT "$WORK/big.ppm" "$WORK/big.mpc"

export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1
vbase=$(best_ms vips copy "$WORK/big.v" "$WORK/o.v")
mbase=$(best_ms $CONVERT "$WORK/big.mpc" "$WORK/o.ppm")
echo
peer_row "peer operation (one thread)" "total ms" "net ms"
peer_net "ImageMagick -modulate 110,80,105 (HSL)" "$mbase" $CONVERT "$WORK/big.mpc" -modulate 110,80,105 "$WORK/o.ppm"
peer_net "ImageMagick -modulate 110,80,105 (HSB, i.e. HSV)" "$mbase" $CONVERT "$WORK/big.mpc" -define modulate:colorspace=HSB -modulate 110,80,105 "$WORK/o.ppm"
peer_net "ImageMagick -brightness-contrast 0x30" "$mbase" $CONVERT "$WORK/big.mpc" -brightness-contrast 0x30 "$WORK/o.ppm"
peer_net "vips linear 1.3 -38 (uchar)" "$vbase" vips linear "$WORK/big.v" "$WORK/o.v" 1.3 -38 --uchar
peer_net "ImageMagick -equalize" "$mbase" $CONVERT "$WORK/big.mpc" -equalize "$WORK/o.ppm"
peer_net "vips hist_equal" "$vbase" vips hist_equal "$WORK/big.v" "$WORK/o.v"

echo
echo "ours (in memory, one thread, best and median of REPS):"
IE_BENCH_PPM="$WORK/big.ppm" "$BENCH" --benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E "_(min|median)|^Benchmark" || IE_BENCH_PPM="$WORK/big.ppm" "$BENCH"
