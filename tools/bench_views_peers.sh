#!/usr/bin/env bash
# Times the image view's frames beside their peers, side by side in one run:
#   - scrolling a 24-megapixel picture in a 1920 x 1080 view at 10, 33, 100,
#     250 and 800 %, unfiltered and filtered (bench/bench_views_scroll),
#     beside QPainter::drawImage of the same source rectangle (plain and
#     smooth), QImage::scaled with smooth transformation (an area mean, the
#     like-for-like peer of a filtered shrink) and libvips in-process
#     (tools/vips_peer.c: vips_shrink and vips_reduce with the linear kernel
#     for shrinks, vips_resize with the linear kernel for enlargements, one
#     thread and every core);
#   - the application's picture, a 12-megapixel photo with a 2-megapixel
#     style turned by 15 degrees, at 25, 50 and 100 % (bench/bench_views_layers),
#     scrolled on every frame (at 25 % the photo is smaller than the view:
#     the frames repaint a still picture), updated on every frame, and with
#     the style's pixels changed on every frame, beside QPainter drawing the
#     same composite (at 25 % the photo leaves part of the view uncovered,
#     which both sides fill).
# Threads: the scrolling benchmark runs at 1 thread and at every core
# (IE_BENCH_THREADS sets the view's cores and Qt's global pool alike), each
# row against the peers at the same count; the layers benchmark runs at
# every core on both sides.
# Target rules of the scrolling frames, one column each: "new" runs every
# side as it is called (the view paints into its kept back buffer, QPainter
# into one image kept from frame to frame, QImage::scaled and libvips make a
# new image every frame); "kept" runs the peers' processes with the C heap
# told to keep freed blocks and their pages (PEER_KEEPS_PAGES), so that a
# new image each frame reuses memory already faulted in. Ours is the same
# process under both. The photo and style frames have one rule ("view"):
# both sides draw into their image kept from frame to frame and allocate no
# image per frame, so a second column would time the same work again; their
# table gives the wall time and the whole process's processor time.
# What the peers keep: the view keeps the turned style and each layer's
# reduced rectangle while it stays the same, so its scrolling and still
# frames are compared first with QPainter keeping as much (the turned copy
# scaled to the zoom, and the photo's shown rectangle scaled while it
# stays), then, named so, with QPainter keeping only the turned copy and
# with QPainter turning it in every draw. Its updated frames check what the
# layers noted of their changes: they are compared first with QPainter
# keeping as much and checking its images' cacheKey on every frame, then
# with QPainter told nothing changed. The frames whose style changed (a
# pixel every frame) are compared with QPainter turning it in every draw,
# and with QPainter turning its kept copy again.
# The scrolling peers fill the background only where the picture leaves the
# view uncovered, and keep a rectangle shown twice in a row (a picture
# smaller than the view) as the view does.
# Ours and the peers run as separate processes and alternate for ROUNDS
# rounds (default 3; the order swaps every round) so that a changing load on
# the machine falls on all of them; the table shows the median time and,
# for each peer, the median of the per-round ratios ours / peer under each
# rule. With BASE set to a folder holding older builds of
# bench_views_scroll and bench_views_layers, those run in the same rounds
# and the table gains a "before" column.
#
# PARTS="scroll layers" (default) or one of them: the benchmarks that run.
#
# libvips is a benchmark peer only: apt-get install libvips-dev
# Usage: tools/bench_views_peers.sh [release build folder with IE_BUILD_BENCH]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
ROUNDS=${ROUNDS:-3}
BASE=${BASE:-}
PARTS=${PARTS:-scroll layers}
CORES=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"
setup_vips_peer bench_views_scroll bench_views_layers

# run <binary> <prefix> <filter> [rule]: the benchmarks of a binary matching
# the filter, named "r<round>:[cpu:]<prefix>[<rule>:]<benchmark>": the wall
# time, and under "cpu:" the whole process's processor time. Under the rule
# "kept" the process runs with PEER_KEEPS_PAGES.
run() {
  local env=() rule=${4:-}
  [ "$rule" = kept ] && env=(GLIBC_TUNABLES="$PEER_KEEPS_PAGES")
  env "${env[@]}" "$1" --benchmark_filter="$3" --benchmark_min_time=0.5 --benchmark_min_warmup_time=0.1 \
    --benchmark_format=csv 2>/dev/null |
    awk -F, -v p="r$round:" -v q="$2${rule:+$rule:}" '/^"BM_/ {
      gsub(/"/, "", $1); sub(/\/process_time\/real_time$/, "", $1)
      # A case the benchmark refused (too few frames) has no times: said, not counted.
      if ($3 == "") { print "refused: " $1 " " $NF > "/dev/stderr"; next }
      f = 1; if ($5 == "us") f = 1e-3; if ($5 == "ns") f = 1e-6
      print p q $1, $3 * f; print p "cpu:" q $1, $4 * f }' >> "$RESULTS"
}

# The peer: "vips <op> <threads> <zoom> <rule>", its median of 5 runs after a
# warming run, and its processor time.
vips() {
  local env=()
  [ "$4" = kept ] && env=(GLIBC_TUNABLES="$PEER_KEEPS_PAGES")
  env "${env[@]}" "$WORK/vips_peer" "$1" "$2" 5 "$3" |
    awk -v n="r$round:$4:vips_$1/$3/threads:$2" -v c="r$round:cpu:$4:vips_$1/$3/threads:$2" '{ print n, $9; print c, $12 }' >> "$RESULTS"
}

part() { [[ " $PARTS " == *" $1 "* ]]; }
mine() {
  if part scroll; then
    for t in 1 "$CORES"; do
      IE_BENCH_THREADS=$t run "$BUILD/bench/bench_views_scroll" "t$t:" '^BM_View'
      if [ -n "$BASE" ]; then IE_BENCH_THREADS=$t run "$BASE/bench_views_scroll" "t$t:before:" '^BM_View'; fi
    done
  fi
  if part layers; then
    run "$BUILD/bench/bench_views_layers" "" '^BM_View'
    if [ -n "$BASE" ]; then run "$BASE/bench_views_layers" "before:" '^BM_View'; fi
  fi
}
peers() {
  for rule in new kept; do
    if part scroll; then
      for t in 1 "$CORES"; do
        IE_BENCH_THREADS=$t run "$BUILD/bench/bench_views_scroll" "t$t:" '^BM_(QPainter|QImage)' "$rule"
      done
    fi
    if part scroll; then
      for t in 1 "$CORES"; do
        # (at 10 % the picture is smaller than the view: a still frame, which
        # the view draws from its kept copy, while vips_peer times a shrink)
        for z in 33; do vips shrink "$t" "$z" "$rule"; vips reduce "$t" "$z" "$rule"; done
        for z in 250 800; do vips resize "$t" "$z" "$rule"; done
      done
    fi
  done
  if part layers; then run "$BUILD/bench/bench_views_layers" "" '^BM_QPainter' view; fi
}

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS (load $(cut -d' ' -f1 /proc/loadavg))..." >&2
  echo "load before round $round: $(cut -d' ' -f1 /proc/loadavg)"
  if [ $((round % 2)) -eq 1 ]; then mine; peers; else peers; mine; fi
done
echo "load at the end: $(cut -d' ' -f1 /proc/loadavg) on $CORES cores"

python3 - "$RESULTS" "$CORES" "$BASE" <<'EOF'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    name, ms = line.split()
    rnd, name = name.split(":", 1)
    times.setdefault(name, {})[rnd] = float(ms)
cores, base = sys.argv[2], sys.argv[3]
def med(name):
    v = times.get(name)
    return statistics.median(v.values()) if v else None
def ratios(a, b):
    x, y = times.get(a, {}), times.get(b, {})
    return [x[r] / y[r] for r in set(x) & set(y)]
def ratio(a, b):
    v = ratios(a, b)
    return statistics.median(v) if v else None
# The median of the per-round ratios and their range.
def spread(a, b):
    v = ratios(a, b)
    return f"{statistics.median(v):.2f}, {min(v):.2f}-{max(v):.2f}" if v else None
# A row: (label, ours name, [(peer label, prefix, peer name)]); a peer's
# figures are taken under both rules: "<prefix><rule>:<peer name>".
def table(title, rows, rules=("new", "kept")):
    print(f"\n{title}")
    head = f"{'frame':62}"
    if base:
        head += f" {'before ms':>9} {'ours/before':>11}"
    print(head + f" {'ours ms':>8}   peer: median ms (median of per-round ours/peer, their range), " + " | ".join(rules))
    for label, ours, peers in rows:
        o = med(ours)
        if o is None:
            continue
        line = f"{label:62}"
        if base:
            prefix, _, rest = ours.rpartition(":")
            before = (prefix + ":" if prefix else "") + "before:" + rest
            b, r = med(before), ratio(ours, before)
            line += f" {b or 0:9.2f} {r or 0:11.2f}"
        line += f" {o:8.2f}  "
        for pname, prefix, p in peers:
            figs = []
            for rule in rules:
                f, r = med(prefix + rule + ":" + p), spread(ours, prefix + rule + ":" + p)
                figs.append(f"{f:.2f} ({r})" if f is not None and r is not None else "-")
            line += f"  {pname} " + " | ".join(figs) + ";"
        print(line)

rows = []
for t in ("1", cores):
    for flt, fname in ((0, "unfiltered"), (1, "filtered"), (2, "filter delayed")):
        for z in (10, 33, 100, 250, 800):
            pre = f"t{t}:"
            peers = [("QPainter", pre, f"BM_QPainterScrollFrame/{z}/{1 if flt == 1 else 0}")]
            if flt == 1 and z < 100:
                peers.append(("QImage smooth", pre, f"BM_QImageSmoothFrame/{z}"))
                if z != 10:
                    peers.append(("vips shrink", "", f"vips_shrink/{z}/threads:{t}"))
                    peers.append(("vips reduce", "", f"vips_reduce/{z}/threads:{t}"))
            if flt == 1 and z > 100:
                peers.append(("vips resize", "", f"vips_resize/{z}/threads:{t}"))
            still = ", still" if z == 10 else ""  # the picture smaller than the view
            rows.append((f"{t}t 24 MP {z} % {fname}{still}", f"t{t}:BM_ViewScrollFrame/{z}/{flt}", peers))
    for z in (10, 25, 50):
        still = ", still" if z < 50 else ""
        rows.append((f"{t}t 12 MP {z} % filtered{still}", f"t{t}:BM_ViewFiltered12MP/{z}/1",
                     [("QPainter smooth", f"t{t}:", f"BM_QPainterSmooth12MP/{z}/1"),
                      ("QImage smooth", f"t{t}:", f"BM_QImageSmooth12MP/{z}")]))
table(f"Scrolling (bench_views_scroll), threads 1 and {cores} on both sides", rows)

# The same rows by the whole process's processor time: on a loaded machine
# a peer whose work runs on threads that wake for each frame is scheduled
# ahead of a thread that never sleeps, which the wall time shows.
cpu_rows = []
for label, ours, peers in rows:
    cpu_rows.append((label, "cpu:" + ours, [(n, "cpu:" + pre, p) for n, pre, p in peers]))
table("The same frames by processor time of the whole process (same rounds)", cpu_rows)

rows = []
def qpeers(z, flt, keeps, changes=0):
    q = "QPainter" + (" smooth" if flt else "")
    names = {3: q + " keeping as the view, checking (cacheKey)", 2: q + " keeping as the view",
             1: q + ", turned copy kept", 0: q + " turning every frame"}
    if changes:
        names[1] = q + ", turned copy kept, turned again"
    return [(names[k], "", f"BM_QPainterLayersFrame/{z}/{flt}/{k}/{changes}") for k in keeps]
for flt, fname in ((0, "unfiltered"), (1, "filtered")):
    for z in (25, 50, 100):
        what = "still" if z == 25 else "scrolled"  # at 25 % the photo is smaller than the view
        rows.append((f"photo + style {z} % {fname}, {what}", f"BM_ViewLayersFrame/{z}/{flt}/0", qpeers(z, flt, (2, 1, 0))))
# Updated frames: first the peer that checks what the view checks, then the
# one told nothing changed.
for flt, fname in ((0, "unfiltered"), (1, "filtered")):
    for z in (25, 50, 100):
        rows.append((f"photo + style {z} % {fname}, updated, style unchanged", f"BM_ViewLayersFrame/{z}/{flt}/1",
                     qpeers(z, flt, (3, 2, 1))))
for z, flt in ((50, 0), (50, 1), (100, 0)):
    rows.append((f"photo + style {z} % {'filtered' if flt else 'unfiltered'}, a style pixel changed every frame",
                 f"BM_ViewLayersFrame/{z}/{flt}/4", qpeers(z, flt, (0, 1), 1)))
rows.append(("photo alone 50 % filtered", "BM_ViewLayersFrame/50/1/3", []))
table(f"Photo and style (bench_views_layers), {cores} threads on both sides, both drawing into a kept image", rows,
      ("view",))
table("The same by processor time of the whole process", [(label, "cpu:" + ours, [(n, "cpu:" + pre, p) for n, pre, p in peers])
                                                          for label, ours, peers in rows], ("view",))
EOF
