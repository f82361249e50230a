#!/usr/bin/env bash
# Times our convolutions (3 x 3 and 5 x 5 binomial kernels), unsharp mask
# (sigma 2, amount 1) and Gaussian blur (sigma 5) of a 4000 x 3000 24-bit
# picture in memory beside libvips in-process (tools/vips_peer.c) on the same
# bytes, with 1 and 4 threads on both sides (vips_concurrency_set and our
# core count override), in one run. libvips' convolution is timed in its
# integer and its float precision; its unsharp mask both as vips_sharpen
# (which works on the lightness of a colour conversion) and as the plain
# in + (in - blur) of ours. The benchmarks and the peer alternate for ROUNDS
# rounds (default 5) so that a changing load on the machine falls on both;
# the table shows the best and the median round of each. On a busy machine
# the wall times of both sides stretch with the load: the processor time of
# the one-thread runs (last column, ours from Google Benchmark's CPU time,
# the peer's from the process clock) is the steadier comparison there.
#
# BASELINE may name the bench_processing_geometry of an earlier build (for
# instance one of main copied aside): it then runs in the same rounds and
# the table shows it beside the current build. The load average of the
# machine is taken before every round.
#
# libvips is a benchmark peer only: apt-get install libvips-dev
# Usage: [BASELINE=old/bench_processing_geometry] tools/bench_filter_peers.sh [release build folder with IE_BUILD_BENCH]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
ROUNDS=${ROUNDS:-5}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

pkg-config --exists vips || { echo "missing libvips (apt-get install libvips-dev)" >&2; exit 1; }
[ -x "$BUILD/bench/bench_processing_geometry" ] || { echo "missing $BUILD/bench/bench_processing_geometry (cmake --preset bench)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck disable=SC2046
cc -O2 "$ROOT/tools/vips_peer.c" -o "$WORK/vips_peer" $(pkg-config --cflags --libs vips)
RESULTS=$WORK/results
: > "$RESULTS"

BASELINE=${BASELINE:-}
[ -z "$BASELINE" ] || [ -x "$BASELINE" ] || { echo "BASELINE $BASELINE is not an executable" >&2; exit 1; }

# Our benchmarks from the given executable, names prefixed.
ours() {
  "$1" --benchmark_filter='Convolve|UnsharpMask|GaussianBlur5/bits:24/threads:[14]/' --benchmark_format=csv 2>/dev/null |
    awk -F, -v pre="$2" '/^"BM_/ { gsub(/"/, "", $1); t = $3; c = $4; f = $5 == "us" ? 1000 : $5 == "ns" ? 1e6 : 1
                         print pre $1, t / f; print pre $1 "/cpu", c / f }' >> "$RESULTS"
}

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS..." >&2
  echo "load $(cut -d' ' -f1 /proc/loadavg)" >> "$RESULTS"
  [ -z "$BASELINE" ] || ours "$BASELINE" before_
  ours "$BUILD/bench/bench_processing_geometry" ""
  for t in 1 4; do
    for op in conv3i conv3f conv5i conv5f sharpen usm blur24; do
      "$WORK/vips_peer" "$op" "$t" 3 | awk -v op="$op" -v t="$t" '{ print "vips_" op "/threads:" t, $6; print "vips_" op "/threads:" t "/cpu", $12 }' >> "$RESULTS"
    done
  done
done

python3 - "$RESULTS" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    name, ms = line.split()
    times.setdefault(name, []).append(float(ms))
def fig(name):
    v = times.get(name)
    return (min(v), statistics.median(v)) if v else None
load = times.get("load", [])
if load:
    print(f"load average (1 min) before the rounds: {min(load):.1f} .. {max(load):.1f} on {len(load)} rounds")
before = any(k.startswith("before_") for k in times)
head = f"{'work':40} {'ours best/median ms':>22} {'vips best/median ms':>22} {'ours/vips best/median':>22} {'cpu ours/vips':>14}"
if before:
    head += f" {'before best/median ms':>22} {'before/vips best':>17}"
print(head)
for t in ("1", "4"):
    for label, ours, peer in (
        ("3x3 convolution, vips integer", f"BM_Convolve/k:3/threads:{t}", "conv3i"),
        ("3x3 convolution, vips float", f"BM_Convolve/k:3/threads:{t}", "conv3f"),
        ("5x5 convolution, vips integer", f"BM_Convolve/k:5/threads:{t}", "conv5i"),
        ("5x5 convolution, vips float", f"BM_Convolve/k:5/threads:{t}", "conv5f"),
        ("unsharp mask, vips_sharpen", f"BM_UnsharpMask/threads:{t}", "sharpen"),
        ("unsharp mask, vips in+(in-blur)", f"BM_UnsharpMask/threads:{t}", "usm"),
        ("Gaussian blur sigma 5", f"BM_GaussianBlur5/bits:24/threads:{t}", "blur24"),
    ):
        a, b = fig(ours + "/real_time"), fig(f"vips_{peer}/threads:{t}")
        if not a or not b:
            continue
        ca, cb = fig(ours + "/real_time/cpu"), fig(f"vips_{peer}/threads:{t}/cpu")
        cpu = f"{ca[0] / cb[0]:14.2f}" if t == "1" and ca and cb else f"{'-':>14}"
        row = (f"{label + ', ' + t + ' thread(s)':40} {a[0]:9.1f} /{a[1]:9.1f}   {b[0]:9.1f} /{b[1]:9.1f}   "
               f"{a[0] / b[0]:8.2f} /{a[1] / b[1]:7.2f} {cpu}")
        z = fig("before_" + ours + "/real_time")
        if before and z:
            row += f"   {z[0]:9.1f} /{z[1]:9.1f} {z[0] / b[0]:17.2f}"
        print(row)
PY
