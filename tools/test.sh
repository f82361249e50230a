#!/usr/bin/env bash
# The test command: installs what is missing, checks the include lines
# against the layer order, builds every test with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs them headless, then
# builds the libFuzzer targets and runs each for a few seconds over its seeds.
#   FUZZ_SECONDS=N   seconds per fuzz target (default 5; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc)
# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The include lines follow the layer order (cheap; fails before building).
python3 tools/check_layers.py

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"

seconds=${FUZZ_SECONDS:-5}
if [ "$seconds" != 0 ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  shopt -s nullglob
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    work=$(mktemp -d)
    if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
    echo "fuzz: $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 "$work" 2>"$work.log" \
      || { tail -n 60 "$work.log"; exit 1; }
    rm -rf "$work" "$work.log"
  done
fi
# What the build trees take on disk (CI machines may have little of it).
du -sh build/debug build/fuzz 2>/dev/null || true
