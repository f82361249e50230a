#!/usr/bin/env bash
# The program's slow steps (bench/bench_app_steps.cpp) counted in
# instructions: each step runs once under callgrind, which counts the
# instructions inside the step's handler and, for the photo's steps, the
# view's first paint after it (the set-up, the sample data and the other
# steps are not counted). Counts do not depend on
# the machine's load, as timings on a shared machine do. Prints one line
# per step: its name and its instructions in millions.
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
  awk -v n="$name" -v ir="${ir:-0}" 'BEGIN { printf "%-15s %10.1f M instructions\n", n, ir / 1e6 }'
done
