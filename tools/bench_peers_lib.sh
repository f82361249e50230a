# Shared by the tools/bench_*_peers.sh scripts (sourced, not run).

# For the scripts with the in-process libvips peer: fails unless libvips and
# the named benchmark binaries of $BUILD are there, then makes $WORK (removed
# on exit) with tools/vips_peer.c built in it as $WORK/vips_peer, and an
# empty $RESULTS file.
setup_vips_peer() {
  pkg-config --exists vips || { echo "missing libvips (apt-get install libvips-dev)" >&2; exit 1; }
  for b in "$@"; do
    [ -x "$BUILD/bench/$b" ] || { echo "missing $BUILD/bench/$b (cmake --preset bench)" >&2; exit 1; }
  done
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
  # shellcheck disable=SC2046
  cc -O2 "$ROOT/tools/vips_peer.c" -o "$WORK/vips_peer" $(pkg-config --cflags --libs vips)
  RESULTS=$WORK/results
  : > "$RESULTS"
}

# Runs a benchmark command (with its arguments) and appends
# "<prefix><name> <milliseconds>" to $RESULTS for every benchmark it ran.
bench_csv() {
  local prefix=$1
  shift
  "$@" --benchmark_format=csv 2>/dev/null |
    awk -F, -v p="$prefix" '/^"BM_/ { gsub(/"/, "", $1); t = $3; if ($5 == "us") t /= 1000; if ($5 == "ns") t /= 1e6; print p $1, t }' >> "$RESULTS"
}

# The "target kept" rule for a peer that makes a new image every pass: its
# process runs with this in GLIBC_TUNABLES, so the C heap keeps the blocks
# it frees, and their pages, for the next pass (no block by mmap, no trim
# of the heap's top) instead of faulting a new block in page by page.
PEER_KEEPS_PAGES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=0x7fffffffffffffff

# bench_rule <round> <rule> <binary path> <filter> [extra arguments]: runs the
# benchmarks of a binary matching the filter, appending "round rule:name
# wall_ms" and "round cpu:rule:name cpu_ms" for each (the names without the
# "/process_time" and "/real_time" suffixes). The process keeps freed pages
# (PEER_KEEPS_PAGES) when PEER is set and the rule is "kept": the peers'
# results come from the C heap; ours (conversions into a kept bitmap,
# filters in place, repaints into the kept view) take no block from it per
# pass, so their processes run as they are.
bench_rule() {
  local round=$1 rule=$2 bin=$3 filter=$4 env=()
  shift 4
  [ "$rule" = kept ] && [ -n "${PEER:-}" ] && env=(GLIBC_TUNABLES="$PEER_KEEPS_PAGES")
  env "${env[@]}" "$bin" --benchmark_filter="$filter" --benchmark_min_warmup_time="${WARMUP:-0.2}" \
    --benchmark_format=csv "$@" 2>/dev/null |
    awk -F, -v r="$round" -v k="$rule" '/^"BM_/ { gsub(/"/, "", $1); sub(/\/process_time/, "", $1); sub(/\/real_time/, "", $1)
      f = 1; if ($5 == "us") f = 1e-3; if ($5 == "ns") f = 1e-6
      print r, k ":" $1, $3 * f; print r, "cpu:" k ":" $1, $4 * f }' >> "$RESULTS"
}

# vips_rule <round> <rule> <operation> <threads> [zoom]: the libvips peer
# (tools/vips_peer.c, a warming run and 5 timed runs), appending
# "round rule:vips_<op>/threads:<t> median_ms" and its processor time; its
# process keeps freed pages under the rule "kept".
vips_rule() {
  local round=$1 rule=$2 op=$3 t=$4 zoom=${5:-} env=() name
  name="vips_$op${zoom:+/$zoom}/threads:$t"
  [ "$rule" = kept ] && env=(GLIBC_TUNABLES="$PEER_KEEPS_PAGES")
  env "${env[@]}" "$WORK/vips_peer" "$op" "$t" 5 ${zoom:+"$zoom"} |
    awk -v r="$round" -v n="$rule:$name" -v c="cpu:$rule:$name" '{ print r, n, $9; print r, c, $12 }' >> "$RESULTS"
}
