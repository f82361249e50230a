#!/usr/bin/env bash
# Times opening a folder of photographs in the thumbnail grid beside
# vipsthumbnail making thumbnails of the same folder, alternating the runs,
# with one thread and with one thread per core:
#   - first screen: ours until the first 10 x 10 cells are shown; vipsthumbnail
#     over the first 100 files of the folder (the ones the grid shows first);
#   - all: ours until every image has its thumbnail; vipsthumbnail over the
#     whole folder.
# Thumbnails fit 100 x 100 on both sides.
#
# Threads: ours sets the grid's ThreadPoolSize; vipsthumbnail gets
# VIPS_CONCURRENCY (one process over the files). vipsthumbnail works through
# its files one after another, so with every core it is also run as one
# process per core over an equal share of the files (xargs -P), which is
# how a folder is thumbnailed on all cores with it.
# Start-up: ours runs inside the benchmark process (set-up not timed);
# vipsthumbnail's process start-up is measured on a 8 x 8 JPEG and taken
# off its times (once per process; the parallel processes start together,
# so once).
# EXIF thumbnails: the grid takes the EXIF thumbnail a JPEG carries when the
# cells are small (its default); vipsthumbnail never does. Ours is also
# timed with them off, so every file is decoded on both sides.
#
# The folder: tools/make_grid_bench_photos.sh. Files are read once before
# timing so that both sides read from the page cache. The load average is
# printed with every round: the machine may be shared.
#
# The peer is a benchmark tool only: apt-get install libvips-tools
# Usage: tools/bench_grid_peers.sh [bench build folder] [folder] 
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
FOLDER=${2:-/tmp/grid_bench_photos}
BENCH=$BUILD/bench/bench_views_gridload
REPS=${REPS:-3}
CORES=$(nproc)

command -v vipsthumbnail > /dev/null || { echo "missing vipsthumbnail (apt-get install libvips-tools)" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "missing $BENCH (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
[ -d "$FOLDER" ] || { echo "missing $FOLDER (tools/make_grid_bench_photos.sh)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mapfile -t ALL < <(find "$FOLDER" -maxdepth 1 -type f -name '*.jpg' | sort)
N=${#ALL[@]}
FIRST=("${ALL[@]:0:100}")
cat "${ALL[@]}" > /dev/null
convert -size 8x8 xc:gray "$WORK/tiny.jpg" 2> /dev/null || vips black "$WORK/tiny.jpg" 8 8

now_ms() { echo $(($(date +%s%N) / 1000000)); }
load() { cut -d' ' -f1 /proc/loadavg; }

# Process start-up of vipsthumbnail, best of 5.
startup=""
for _ in 1 2 3 4 5; do
  t0=$(now_ms)
  vipsthumbnail -s 100x100 -o "$WORK/%s_t.jpg" "$WORK/tiny.jpg"
  t=$(($(now_ms) - t0))
  if [ -z "$startup" ] || [ "$t" -lt "$startup" ]; then startup=$t; fi
done
echo "files: $N in $FOLDER; cores: $CORES; vipsthumbnail start-up: $startup ms (taken off its times)"

vips_run() {  # threads files...
  local threads=$1
  shift
  rm -rf "$WORK/out" && mkdir "$WORK/out"
  local t0
  t0=$(now_ms)
  VIPS_CONCURRENCY=$threads vipsthumbnail -s 100x100 -o "$WORK/out/%s.jpg" "$@"
  echo $(($(now_ms) - t0 - startup))
}

vips_parallel() {  # processes files...
  local procs=$1
  shift
  rm -rf "$WORK/out" && mkdir "$WORK/out"
  local per=$((($# + procs - 1) / procs)) t0
  t0=$(now_ms)
  printf '%s\n' "$@" | VIPS_CONCURRENCY=1 xargs -P "$procs" -n "$per" vipsthumbnail -s 100x100 -o "$WORK/out/%s.jpg"
  echo $(($(now_ms) - t0 - startup))
}

ours_run() {  # threads exif -> "first all"
  "$BENCH" --benchmark_filter="BM_GridOpenFolder/$1/$2/" --benchmark_format=json 2> /dev/null |
    python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(round(b["first_ms"]), round(b["all_ms"]))'
}

RESULTS=$WORK/results
: > "$RESULTS"
for rep in $(seq "$REPS"); do
  for threads in 1 "$CORES"; do
    l=$(load)
    read -r of oa < <(IE_GRID_BENCH_FOLDER=$FOLDER ours_run "$threads" 1)
    vf=$(vips_run "$threads" "${FIRST[@]}")
    read -r nf na < <(IE_GRID_BENCH_FOLDER=$FOLDER ours_run "$threads" 0)
    va=$(vips_run "$threads" "${ALL[@]}")
    pf=- pa=-
    if [ "$threads" -gt 1 ]; then
      pf=$(vips_parallel "$threads" "${FIRST[@]}")
      pa=$(vips_parallel "$threads" "${ALL[@]}")
    fi
    echo "round $rep, $threads thread(s), load $l-$(load): ours first $of all $oa | ours no-EXIF first $nf all $na | vips first $vf all $va | vips x$threads processes first $pf all $pa"
    echo "$threads $of $oa $nf $na $vf $va $pf $pa" >> "$RESULTS"
  done
done

python3 - "$RESULTS" "$N" << 'EOF'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
n = int(sys.argv[2])
def med(col, t):
    v = [float(r[col]) for r in rows if r[0] == t and r[col] != '-']
    return statistics.median(v) if v else None
print()
print(f"{'threads':>7} {'what':<26} {'ours':>8} {'ours no-EXIF':>13} {'vips':>8} {'vips procs':>10}   ratios (vips time / ours time)")
for t in sorted({r[0] for r in rows}, key=int):
    for label, o, no, v, p in (("first screen ms", 1, 3, 5, 7), ("all ms", 2, 4, 6, 8)):
        ours, noex, vips, procs = med(o, t), med(no, t), med(v, t), med(p, t)
        ratios = f"{vips / ours:.2f} / no-EXIF {vips / noex:.2f}"
        if procs: ratios += f"; procs {procs / ours:.2f} / no-EXIF {procs / noex:.2f}"
        fmt = lambda x: f"{x:.0f}" if x is not None else "-"
        print(f"{t:>7} {label:<26} {fmt(ours):>8} {fmt(noex):>13} {fmt(vips):>8} {fmt(procs):>10}   {ratios}")
    ours, vips = med(2, t), med(6, t)
    print(f"{t:>7} {'files/s (all)':<26} {n / ours * 1000:>8.1f} {n / med(4, t) * 1000:>13.1f} {n / vips * 1000:>8.1f} "
          f"{(n / med(8, t) * 1000) if med(8, t) else float('nan'):>10.1f}")
EOF
