#!/usr/bin/env bash
# Runs every built libFuzzer target for the same number of seconds over a copy
# of its seeds, several at a time (one per core by default). Each target's
# output goes to a log; the run fails when any target fails, after printing
# the end of each failing target's log and the path of the input that failed.
#   tools/fuzz.sh [fuzz build folder] [seconds per target] [targets at a time] [target ...]
# Defaults: build/debug (the tests' tree, which holds the targets too;
# build/fuzz is the fuzz preset's optimised tree), FUZZ_SECONDS (else 5),
# FUZZ_JOBS (else nproc), every built target. Logs and failing inputs stay
# in <fuzz build folder>/fuzz-logs. FUZZ_RSS_MB, FUZZ_MALLOC_MB and
# FUZZ_TIMEOUT change the cost limits below.
#
# A target that takes inputs up to a size of its own declares it in its
# source as `constexpr size_t kFuzzMaxLen = <integer expression>;` (digits,
# spaces, <<, * and parentheses) and rejects larger inputs; it runs with that
# size as -max_len, so inputs grow to it (libFuzzer would otherwise stop at
# its largest seed).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/debug}
seconds=${2:-${FUZZ_SECONDS:-5}}
jobs=${3:-${FUZZ_JOBS:-$(nproc)}}
shift $(($# < 3 ? $# : 3))
wanted=("$@")
logs="$build/fuzz-logs"
# libFuzzer stops once more than -max_total_time whole seconds have passed
# since the process started, so a limit of N runs about N + 1 seconds: ask
# for one less to give each target the seconds asked for.
limit=$((seconds > 1 ? seconds - 1 : 1))
rm -rf "$logs"
mkdir -p "$logs"
# The cost budget of a load (an input of a few KB takes no more than about
# 100 MB and 1 s), with the sanitizer's room: the resident set of the process
# (its shadow memory and quarantine included) stays under 1,536 MB, no
# single allocation takes more than 512 MB, and no input runs more than 5 s.
# An input beyond them fails the run and is kept as a seed.
limits=(-rss_limit_mb="${FUZZ_RSS_MB:-1536}" -malloc_limit_mb="${FUZZ_MALLOC_MB:-512}" -timeout="${FUZZ_TIMEOUT:-5}")

# The -max_len option of a target: its source's kFuzzMaxLen, none without
# one; fails (saying why on the standard error) when the declaration is there
# but cannot be evaluated, or missing from a target that rejects inputs above
# a size written out as a number (which would then never be reached).
max_len_of() {
  local src="fuzz/$1.cpp" expr
  [ -f "$src" ] || return 0
  if ! grep -q 'kFuzzMaxLen =' "$src"; then
    if grep -qE '[Ss]ize > *[0-9][0-9 <*()]*\).*return 0' "$src"; then
      echo "it rejects inputs above a size but declares no kFuzzMaxLen" >&2
      return 1
    fi
    return 0
  fi
  expr=$(sed -n 's/^.*constexpr size_t kFuzzMaxLen = \([0-9 <*()]*\);.*$/\1/p' "$src" | head -n 1)
  if [ -z "$expr" ]; then
    echo "its kFuzzMaxLen is not an integer expression" >&2
    return 1
  fi
  echo "-max_len=$((expr))"
}

# One target: a fresh copy of its seeds (libFuzzer adds what it finds to the
# folder it is given), its output in <name>.log and the failing input written
# beside the log. <name>.failed marks a target until it has passed, so a run
# that stops early for any reason counts as a failure.
run_one() {
  local target=$1 name work
  name=$(basename "$target")
  touch "$logs/$name.failed"
  work=$(mktemp -d)
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
  # A target whose input is a text of keywords has a dictionary beside it.
  local dict=()
  if [ -f "fuzz/$name.dict" ]; then dict=(-dict="fuzz/$name.dict"); fi
  local maxlen=()
  local why
  if ! maxlen=($(max_len_of "$name" 2>"$logs/$name.maxlen")); then
    why=$(cat "$logs/$name.maxlen")
    echo "fuzz: $name FAILED ($why)"
    rm -rf "$work"
    return
  fi
  if "$target" -max_total_time="$limit" "${limits[@]}" "${dict[@]}" "${maxlen[@]}" \
       -artifact_prefix="$logs/$name-" "$work" >"$logs/$name.log" 2>&1; then
    rm "$logs/$name.failed"
    echo "fuzz: $name passed ${seconds}s"
  else
    echo "fuzz: $name FAILED (log: $logs/$name.log)"
  fi
  rm -rf "$work"
}

shopt -s nullglob
targets=()
if ((${#wanted[@]})); then
  for name in "${wanted[@]}"; do
    target="$build/fuzz/$(basename "$name")"
    if [ ! -x "$target" ]; then
      echo "fuzz: no target $target (build it first)"
      exit 1
    fi
    targets+=("$target")
  done
else
  for target in "$build"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] && targets+=("$target")
  done
fi
if ((${#targets[@]} == 0)); then
  echo "fuzz: no fuzz targets in $build/fuzz (build the debug or fuzz preset first)"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"

running=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$target" &
  running=$((running + 1))
done
wait || true

failed=("$logs"/*.failed)
if ((${#failed[@]})); then
  for mark in "${failed[@]}"; do
    name=$(basename "$mark" .failed)
    echo "===== fuzz: $name failed; the end of $logs/$name.log:"
    tail -n 60 "$logs/$name.log"
    for input in "$logs/$name"-*; do echo "fuzz: failing input kept in $input"; done
  done
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed"
