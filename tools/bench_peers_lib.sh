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
