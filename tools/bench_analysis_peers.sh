#!/usr/bin/env bash
# Times bench_processing_analysis beside its peers, in rounds that alternate
# so that a changing load on the machine falls on both sides:
#   - the 7 x 7 median filter of a 4000 x 3000 24-bit picture against libvips'
#     vips_median 7 in-process (tools/vips_peer.c median7) on the same bytes,
#     with 1 and 4 threads on both sides (vips_concurrency_set and our core
#     count override);
#   - the Fourier transform of a 4096 x 4096 grey picture against numpy.fft
#     (tools/bench_analysis_numpy.py), one thread: the transform alone and
#     the whole of what ours does.
# Ratios are ours / peer from the best round of each (below 1: ours faster).
# What differs: the median filter computes grey-level quartiles and the
# nearest-to-mean neighbour, libvips a median per band; numpy transforms in
# double precision, ours in single precision (FFTW).
#
# The peers are benchmark tools only: apt-get install libvips-dev python3-numpy
# Usage: tools/bench_analysis_peers.sh [bench build folder]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
ROUNDS=${ROUNDS:-3}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"
setup_vips_peer bench_processing_analysis

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS (load $(cut -d' ' -f1 /proc/loadavg))..." >&2
  bench_csv "" "$BUILD/bench/bench_processing_analysis" --benchmark_filter='Median7x7/mode:0/threads:[14]/|FourierGrey4096'
  for t in 1 4; do
    "$WORK/vips_peer" median7 "$t" 3 | awk -v t="$t" '{ print "vips_median7/threads:" t, $6 }' >> "$RESULTS"
  done
  /usr/bin/python3 "$ROOT/tools/bench_analysis_numpy.py" 3 >> "$RESULTS"
done

best() { awk -v n="$1" '$1 == n { if (b == "" || $2 < b) b = $2 } END { print b }' "$RESULTS"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-44s %10s %10s %7s\n' "work" "ours ms" "peer ms" "ratio"
for t in 1 4; do
  o=$(best "BM_Median7x7/mode:0/threads:$t/real_time")
  v=$(best "vips_median7/threads:$t")
  printf '%-44s %10.1f %10.1f %7s\n' "median 7x7, 12 MP, $t thread(s) / vips_median" "$o" "$v" "$(ratio "$o" "$v")"
done
o=$(best "BM_FourierGrey4096/real_time")
for peer in numpy_fft2 numpy_whole; do
  v=$(best "$peer")
  printf '%-44s %10.1f %10.1f %7s\n' "FFT 4096 grey / $peer" "$o" "$v" "$(ratio "$o" "$v")"
done
