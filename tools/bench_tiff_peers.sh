#!/usr/bin/env bash
# Times our TIFF decoding beside libtiff in the same process on the same files
# (bench/bench_format_tiff.cpp: LZW (smooth and detailed photographs) and Deflate of a 12-megapixel RGB page,
# Group 4 of an A4 page at 300 dpi; libtiff decoding into a whole-page
# buffer, and zlib's inflate and ours alone over the Deflate strips, with and
# without the Adler-32 check). Both Deflate decodes check every strip's sum.
#
# Each round runs every given benchmark build once; inside a run the cases of
# one file follow each other (ours, libtiff, ...), so a changing load falls
# on both sides. The table gives the best and the median round and the median
# of the ratios taken within each round. The load average is printed before
# and after.
#
# With CALLGRIND=1 each build also runs once under callgrind, counting the
# instructions of one decode per side (the timed functions DecodeWithOurs,
# DecodeWithLibtiff, InflateWithZlib and InflateWithOurs): a figure the
# machine's load does not move, though it knows nothing of memory stalls.
#
# Target rules (RULES="new kept" by default; each build runs under each, its
# label followed by "/new" or "/kept"): "new" makes a new target every pass
# on both sides (IE_BENCH_NEW_TARGET=1: ours a new bitmap, libtiff a new page
# buffer, each zero-filled by its own allocator and not written before the
# decode); "kept" decodes into a target kept
# from pass to pass on both sides, the process running with the C heap told
# to keep freed pages (PEER_KEEPS_PAGES of tools/bench_peers_lib.sh).
#
# Usage: tools/bench_tiff_peers.sh [label=benchmark-binary ...]
#   default: ours=build/bench/bench/bench_format_tiff (cmake --preset bench)
#   e.g. before=/tmp/bench_before after=build/bench/bench/bench_format_tiff
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=${ROUNDS:-5}
CALLGRIND=${CALLGRIND:-0}
if [ $# -eq 0 ]; then set -- "ours=$ROOT/build/bench/bench/bench_format_tiff"; fi
for spec in "$@"; do
  [ -x "${spec#*=}" ] || { echo "missing ${spec#*=} (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
RESULTS=$WORK/results
: > "$RESULTS"

# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"
RULES=${RULES:-new kept}
specs=()
for spec in "$@"; do
  for rule in $RULES; do specs+=("${spec%%=*}/$rule=${spec#*=}"); done
done
set -- "${specs[@]}"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS..." >&2
  for spec in "$@"; do
    if [[ ${spec%%=*} == */new ]]; then env=(IE_BENCH_NEW_TARGET=1); else env=(GLIBC_TUNABLES="$PEER_KEEPS_PAGES"); fi
    env "${env[@]}" "${spec#*=}" --benchmark_format=csv 2> /dev/null |
      awk -F, -v label="${spec%%=*}" -v round="$round" \
        '/^"/ { gsub(/"/, "", $1); f = $5 == "us" ? 1000 : $5 == "ns" ? 1e6 : 1
               print label, round, $1, $3 / f; print label, round, $1 "/cpu", $4 / f }' >> "$RESULTS"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$CALLGRIND" = 1 ]; then
  command -v valgrind > /dev/null || { echo "missing valgrind (apt-get install valgrind)" >&2; exit 1; }
  for spec in "$@"; do
    label=${spec%%=*}
    # One run per case and side, so that each profile holds one function's
    # calls (a filtered run makes only its own file).
    for item in "Ours/lzw:0 DecodeWithOurs" "Libtiff/lzw:0/whole:1 DecodeWithLibtiff" \
                "Ours/zip:1 DecodeWithOurs" "Libtiff/zip:1/whole:1 DecodeWithLibtiff" "ZlibInflateOnly/checksum:1 InflateWithZlib" \
                "ZlibInflateOnly/checksum:0 InflateWithZlib" "OursInflateOnly/checksum:1 InflateWithOurs" \
                "OursInflateOnly/checksum:0 InflateWithOurs" \
                "Ours/g4:2 DecodeWithOurs" "Libtiff/g4:2/whole:1 DecodeWithLibtiff"; do
      read -r name fn <<< "$item"
      echo "callgrind: $label $name..." >&2
      out=$WORK/cg.out
      (cd "$WORK" && valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no --toggle-collect="*$fn*" \
        "${spec#*=}" --benchmark_filter="^$name\$" --benchmark_min_time=0.000001 --benchmark_format=csv > "$WORK/cg.csv" 2> /dev/null)
      iterations=$(awk -F, '/^"/ { print $2 }' "$WORK/cg.csv")
      # (A build without the case has nothing to count.)
      [ -n "$iterations" ] || continue
      ir=$(awk '/^summary:/ { print $2 }' "$out")
      echo "$label 0 $name/instructions $((ir / iterations))" >> "$RESULTS"
    done
  done
fi

python3 - "$RESULTS" "$@" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
labels = [a.split("=", 1)[0] for a in sys.argv[2:]]
times, rounds = {}, {}
for label, rnd, name, value in rows:
    times.setdefault((label, name), []).append(float(value))
    rounds.setdefault((label, name), {})[rnd] = float(value)
cases = (("LZW", "Ours/lzw:0", "Libtiff/lzw:0/whole:1", "Libtiff/lzw:0/whole:0"),
         ("LZW256", "Ours/lzw256:3", "Libtiff/lzw256:3/whole:1", "Libtiff/lzw256:3/whole:0"),
         ("LZWdetail", "Ours/lzwdetail:4", "Libtiff/lzwdetail:4/whole:1", "Libtiff/lzwdetail:4/whole:0"),
         ("Deflate", "Ours/zip:1", "Libtiff/zip:1/whole:1", "Libtiff/zip:1/whole:0"),
         ("G4", "Ours/g4:2", "Libtiff/g4:2/whole:1", "Libtiff/g4:2/whole:0"))
def best_median(label, name):
    v = times.get((label, name))
    return (min(v), statistics.median(v)) if v else None
def ratio_median(label, a, b):
    ra, rb = rounds.get((label, a), {}), rounds.get((label, b), {})
    r = [ra[k] / rb[k] for k in ra if k in rb and k != "0"]
    return statistics.median(r) if r else float("nan")
def show(title, suffix):
    print(f"\n{title}")
    print(f"{'build':8} {'case':8} {'ours ms best/med':>18} {'libtiff ms best/med':>20} {'ours/libtiff best/med/per-round':>32}"
          f" {'libtiff strip-buffer ms':>24}")
    for label in labels:
        for case, ours, peer, strip in cases:
            a, b = best_median(label, ours + suffix), best_median(label, peer + suffix)
            c = best_median(label, strip + suffix) or (float("nan"), float("nan"))
            if not a or not b:
                continue
            print(f"{label:8} {case:8} {a[0]:8.1f} /{a[1]:7.1f}   {b[0]:8.1f} /{b[1]:7.1f}   "
                  f"{a[0] / b[0]:10.2f} /{a[1] / b[1]:5.2f} /{ratio_median(label, ours + suffix, peer + suffix):5.2f}"
                  f"       {c[0]:10.1f} /{c[1]:7.1f}")
        for name, what in (("ZlibInflateOnly/checksum:1", "zlib inflate alone, with checksum"),
                           ("OursInflateOnly/checksum:1", "our inflate alone, with checksum"),
                           ("ZlibInflateOnly/checksum:0", "zlib inflate alone, no checksum"),
                           ("OursInflateOnly/checksum:0", "our inflate alone, no checksum")):
            z = best_median(label, name + suffix)
            if z:
                print(f"{label:8} {what:38} {z[0]:8.1f} /{z[1]:7.1f}   / libtiff's Deflate "
                      f"decode (per-round median): {ratio_median(label, name + suffix, 'Libtiff/zip:1/whole:1' + suffix):5.2f}")
show("wall time (Google Benchmark's real time)", "")
show("processor time of the process (steadier on a loaded machine)", "/cpu")
if any(name.endswith("/instructions") for _, _, name, _ in rows):
    print(f"\n{'build':8} {'case':8} {'ours Minstr':>12} {'libtiff Minstr':>15} {'ratio':>7}")
    for label in labels:
        ins = {name[: -len("/instructions")]: float(v) for l, _, name, v in rows if l == label and name.endswith("/instructions")}
        for case, ours, peer, _ in cases:
            if ours in ins and peer in ins:
                print(f"{label:8} {case:8} {ins[ours] / 1e6:12.0f} {ins[peer] / 1e6:15.0f} {ins[ours] / ins[peer]:7.2f}")
        for name, what in (("ZlibInflateOnly/checksum:1", "zlib inflate alone, checksum 1"),
                           ("OursInflateOnly/checksum:1", "our inflate alone, checksum 1"),
                           ("ZlibInflateOnly/checksum:0", "zlib inflate alone, checksum 0"),
                           ("OursInflateOnly/checksum:0", "our inflate alone, checksum 0")):
            if name in ins:
                print(f"{label:8} {what}: {ins[name] / 1e6:.0f} Minstr")
PY
