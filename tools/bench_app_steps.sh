#!/usr/bin/env bash
# The program's slow steps (bench/bench_app_steps.cpp) counted in
# instructions: each step runs once under callgrind, which counts the
# instructions inside the step's handler and, for the photo's steps, the
# view's first paint after it (the set-up, the sample data and the other
# steps are not counted). Counts do not depend on
# the machine's load, as timings on a shared machine do. Then each step runs
# REPS times (default 3) in a process of its own without callgrind, for its
# wall time and the whole process's processor time (every thread, user and
# system, Google Benchmark's process clock) over the step. Prints one line
# per step: its name, its instructions in millions, and the medians of its
# wall and processor times in milliseconds. The steps have no peer: there is
# no ratio and no output to compare.
#   bash tools/bench_app_steps.sh [build folder]   (default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${1:-build/bench}/bench/bench_app_steps"
[ -x "$bench" ] || { echo "bench_app_steps: build it first (cmake --preset bench, then its target bench_app_steps)"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# step          benchmark                  functions counted (comma-separated)
steps=(
  "colour-preview BM_ColourPreview         hair::TF_HAIR::BT_CORESClick"
  "styles-preview BM_HairstylesPreview     hair::TF_HAIR::BT_PREVIEWClick"
  "print-preview  BM_PrintPreview          hair::TF_HAIR::BT_IMPRIMIRClick"
  "paste-12mp     BM_Paste12MP             hair::TF_HAIR::Colar1Click,(anonymous namespace)::PaintView"
  "camera         BM_CameraQuestion        hair::TF_HAIR::BT_CAMERAClick"
  "strip-click    BM_StripClick3000x4000   hair::TF_HAIR::LoadClickedPhoto,(anonymous namespace)::PaintView"
)
for s in "${steps[@]}"; do
  read -r name benchmark handlers <<<"$s"
  toggles=()
  IFS=, read -ra fns <<<"$handlers"
  for f in "${fns[@]}"; do toggles+=("--toggle-collect=${f}(*"); done
  IE_BENCH_ONCE=1 valgrind --tool=callgrind --collect-atstart=no "${toggles[@]}" \
    --callgrind-out-file="$out/$name.out" "$bench" "--benchmark_filter=^${benchmark}/" >/dev/null 2>"$out/$name.log" ||
    { echo "$name: the run failed (see below)"; tail -5 "$out/$name.log"; continue; }
  ir=$(sed -n 's/^summary: *//p' "$out/$name.out" | awk '{print $1}')
  # The medians of REPS runs of the step: wall ms, processor ms.
  times=$("$bench" "--benchmark_filter=^${benchmark}/" "--benchmark_repetitions=${REPS:-3}" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"/ { f = 1; if ($5 == "us") f = 1e-3; if ($5 == "ns") f = 1e-6; print $3 * f, $4 * f }')
  read -r wall cpu <<<"${times:-0 0}"
  awk -v n="$name" -v ir="${ir:-0}" -v w="$wall" -v c="$cpu" \
    'BEGIN { printf "%-15s %10.1f M instructions %10.1f ms wall %10.1f ms processor\n", n, ir / 1e6, w, c }'
done
