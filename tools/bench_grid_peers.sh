#!/usr/bin/env bash
# Times opening a folder of photographs in the thumbnail grid beside libvips'
# vips_thumbnail over the same files, both in-process (bench/
# bench_views_gridload: BM_GridOpenFolder and BM_VipsThumbnailFolder), with
# one thread and with one thread per core:
#   - first screen: ours until the first 10 x 10 cells are shown; the peer
#     until its first 100 files (the ones the grid shows first) are done;
#   - all: until every file of the folder has its thumbnail.
# Thumbnails fit 100 x 100 on both sides; JPEGs are shrunk on load on both
# sides; results stay in memory (the peer encodes nothing).
#
# EXIF thumbnails: the grid takes the EXIF thumbnail a JPEG carries when the
# cells are small (its default); vips_thumbnail never does by itself, so the
# peer takes them through libexif and vips_thumbnail_buffer. Two pairings,
# one table each: EXIF thumbnails off on both sides (every file decoded) and
# on on both sides (a file with one is not decoded). Ours with them on
# beside vips decoding every file is no fair pairing and is not shown.
# Threads: ours sets the grid's ThreadPoolSize; the peer runs a pool of as
# many worker threads, each file's thumbnail on its worker with libvips'
# concurrency at 1.
#
# Target rules, one column each: "new" runs both as they are called (each
# file's thumbnail and decode buffers from each library's own allocator);
# "kept" runs the peer's process with the C heap told to keep freed blocks
# and their pages (PEER_KEEPS_PAGES). Ours is the same process under both.
#
# Each round runs ours and the peer as separate processes, in an order that
# swaps every round; the table gives the median of each side and the median
# of the per-round ratios ours / peer (below 1: ours is faster). Files are
# read once before timing so that both sides read from the page cache; the
# load average is printed with every round: the machine may be shared.
#
# The folder: tools/make_grid_bench_photos.sh. libvips is linked into the
# benchmark when the bench build finds it (apt-get install libvips-dev).
# Usage: tools/bench_grid_peers.sh [bench build folder] [folder]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
FOLDER=${2:-/tmp/grid_bench_photos}
BENCH=$BUILD/bench/bench_views_gridload
ROUNDS=${ROUNDS:-3}
CORES=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} IE_GRID_BENCH_FOLDER=$FOLDER

[ -x "$BENCH" ] || { echo "missing $BENCH (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
"$BENCH" --benchmark_list_tests | grep -q BM_VipsThumbnailFolder ||
  { echo "$BENCH was built without libvips (apt-get install libvips-dev)" >&2; exit 1; }
[ -d "$FOLDER" ] || { echo "missing $FOLDER (tools/make_grid_bench_photos.sh)" >&2; exit 1; }
N=$(find "$FOLDER" -maxdepth 1 -type f -name '*.jpg' | wc -l)
find "$FOLDER" -maxdepth 1 -type f -name '*.jpg' -exec cat {} + > /dev/null

RESULTS=$(mktemp)
trap 'rm -f "$RESULTS"' EXIT
# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"

# run <round> <label> <filter> [rule]: appends "round label first_ms all_ms";
# under the rule "kept" the process keeps freed pages.
run() {
  local env=()
  [ "${4:-}" = kept ] && env=(GLIBC_TUNABLES="$PEER_KEEPS_PAGES")
  env "${env[@]}" "$BENCH" --benchmark_filter="$3" --benchmark_format=json 2> /dev/null |
    python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(sys.argv[1], sys.argv[2], b["first_ms"], b["all_ms"], b["cpu_ms"])' "$1" "$2" >> "$RESULTS"
}

for round in $(seq "$ROUNDS"); do
  for t in 1 "$CORES"; do
    echo "round $round of $ROUNDS, $t thread(s), load $(cut -d' ' -f1 /proc/loadavg)" >&2
    echo "load before round $round, $t thread(s): $(cut -d' ' -f1 /proc/loadavg)"
    for e in 0 1; do
      if [ $(((round + e) % 2)) -eq 1 ]; then
        run "$round" "ours/$t/$e" "^BM_GridOpenFolder/$t/$e/"
        run "$round" "peer/$t/$e" "^BM_VipsThumbnailFolder/$t/$e/"
        run "$round" "peerkept/$t/$e" "^BM_VipsThumbnailFolder/$t/$e/" kept
      else
        run "$round" "peerkept/$t/$e" "^BM_VipsThumbnailFolder/$t/$e/" kept
        run "$round" "peer/$t/$e" "^BM_VipsThumbnailFolder/$t/$e/"
        run "$round" "ours/$t/$e" "^BM_GridOpenFolder/$t/$e/"
      fi
    done
  done
done
echo "load at the end: $(cut -d' ' -f1 /proc/loadavg)"

python3 - "$RESULTS" "$N" "$CORES" << 'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    rnd, label, first, all_, cpu = line.split()
    rows.setdefault(label, {})[rnd] = (float(first), float(all_), float(cpu))
n, cores = sys.argv[2], sys.argv[3]
print(f"{n} files; threads 1 and {cores} on both sides; ms are medians of the rounds; "
      "ratio: median of the per-round ratios ours / vips_thumbnail, min-max in brackets")
print("new: both as called; kept: the peer's process keeps freed pages; "
      "processor time: the whole process's (every thread), to the last thumbnail")
def spread(v):
    return f"{statistics.median(v):.2f} ({min(v):.2f}-{max(v):.2f})" if v else "nan"
for e, title in (("0", "EXIF thumbnails off on both sides (every file decoded)"),
                 ("1", "EXIF thumbnails on on both sides (a file with one is not decoded)")):
    print()
    print(title)
    print(f"{'threads':>7} {'what':<22} {'ours ms':>9} {'vips ms':>9} {'new':>18} {'vips kept ms':>13} {'kept':>18}")
    for t in ("1", cores):
        ours, peer, kept = (rows.get(f"{s}/{t}/{e}", {}) for s in ("ours", "peer", "peerkept"))
        if not set(ours) & set(peer):
            continue
        for k, what in ((0, "first screen, wall"), (1, "all, wall"), (2, "all, processor time")):
            med = lambda d: statistics.median(v[k] for v in d.values()) if d else float("nan")
            ratios = lambda other: [ours[r][k] / other[r][k] for r in sorted(set(ours) & set(other))]
            print(f"{t:>7} {what:<22} {med(ours):9.0f} {med(peer):9.0f} {spread(ratios(peer)):>18} "
                  f"{med(kept):13.0f} {spread(ratios(kept)):>18}")
EOF
