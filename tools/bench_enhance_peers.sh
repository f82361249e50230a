#!/usr/bin/env bash
# Times our enhancement, white balance and skew operations beside the peers
# that do the same work, on one thread:
#   - channel coefficients: vips linear with a factor per band;
#   - per-channel stretch to the full range: ImageMagick -auto-level on each
#     channel;
#   - edge-weighted sharpening: ImageMagick -adaptive-sharpen;
#   - skew: ImageMagick -deskew (measures and rotates the page).
# Retinex, adaptive tone mapping, grey world, near-white balance, tint,
# histogram matching and the subsampled equalisation have no peer doing the
# same work; their figures stand alone.
# The picture: scikit-image's coffee photograph (python3-skimage), cropped
# to 4:3 and resized to 4000 x 3000; the page: tests/data/skew/page_3.pbm
# (text turned by 3 degrees) scaled to 3000 x 4000. Ours is timed in memory
# by Google Benchmark; the peers read their native memory-mapped formats
# (vips .v, ImageMagick .mpc) and are shown net of a copy of the same
# picture. Best of REPS runs. Of ours the retinex, the equalisation and the
# sharpening run pieces of rows on the cores (without a progress event);
# the rest, the skew measures included, use one thread.
#
# The peers are benchmark tools only:
#   apt-get install libvips-tools imagemagick python3-skimage
# Usage: tools/bench_enhance_peers.sh [bench build folder]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
BENCH=$BUILD/bench/bench_processing_enhance
REPS=${REPS:-3}
CONVERT=/usr/bin/convert
PHOTO=/usr/lib/python3/dist-packages/skimage/data/coffee.png

# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"
require_peers
[ -x "$BENCH" ] || { echo "missing $BENCH (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
[ -f "$PHOTO" ] || { echo "missing $PHOTO (apt-get install python3-skimage)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "making the picture and the page..."
$CONVERT "$PHOTO" -gravity center -crop 533x400+0+0 +repage -resize '4000x3000!' -depth 8 "$WORK/big.ppm"
vips copy "$WORK/big.ppm" "$WORK/big.v"
$CONVERT "$WORK/big.ppm" "$WORK/big.mpc"
$CONVERT "$ROOT/tests/data/skew/page_3.pbm" -sample '3000x4000!' "$WORK/page.pbm"
$CONVERT "$WORK/page.pbm" "$WORK/page.mpc"

export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1
vbase=$(best_ms vips copy "$WORK/big.v" "$WORK/o.v")
mbase=$(best_ms $CONVERT "$WORK/big.mpc" "$WORK/o.ppm")
pbase=$(best_ms $CONVERT "$WORK/page.mpc" "$WORK/o.pbm")
echo
peer_row "peer operation (one thread)" "total ms" "net ms"
peer_net "vips linear \"1.2 1 0.8\" (uchar)" "$vbase" vips linear "$WORK/big.v" "$WORK/o.v" "1.2 1 0.8" "0 0 0" --uchar
peer_net "ImageMagick -auto-level per channel" "$mbase" $CONVERT "$WORK/big.mpc" -channel R -auto-level -channel G -auto-level -channel B -auto-level "$WORK/o.ppm"
peer_net "ImageMagick -adaptive-sharpen 0x2" "$mbase" $CONVERT "$WORK/big.mpc" -adaptive-sharpen 0x2 "$WORK/o.ppm"
peer_net "ImageMagick -deskew 40% (page)" "$pbase" $CONVERT "$WORK/page.mpc" -deskew 40% "$WORK/o.pbm"

echo
echo "ours (in memory, best and median of REPS):"
IE_BENCH_PPM="$WORK/big.ppm" IE_BENCH_PAGE="$WORK/page.pbm" "$BENCH" --benchmark_repetitions="$REPS" \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "_(min|median)|^Benchmark" ||
  IE_BENCH_PPM="$WORK/big.ppm" IE_BENCH_PAGE="$WORK/page.pbm" "$BENCH"
