# Shared by the tools/bench_*_peers.sh scripts (sourced, not run).

# Fails unless vips and ImageMagick's convert ($CONVERT) are installed.
require_peers() {
  for tool in vips "$CONVERT"; do
    command -v "$tool" > /dev/null || { echo "missing $tool (apt-get install libvips-tools imagemagick)" >&2; exit 1; }
  done
}

# Best wall time in milliseconds of REPS runs of a command.
best_ms() {
  local best=""
  for _ in $(seq "$REPS"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" > /dev/null 2>&1
    t1=$(date +%s%N)
    local ms=$(((t1 - t0) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
