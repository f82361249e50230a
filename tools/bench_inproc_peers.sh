#!/usr/bin/env bash
# Times our routines beside their peers running in the same kind of process,
# on the same picture bytes, with the result in memory on both sides:
#   - quarter turn (counter-clockwise) of a 4000 x 3000 24-bit picture:
#     bench_processing_geometry, beside QImage::transformed (RGB888; Qt turns
#     on the calling thread only) and libvips' vips_rot;
#   - Lanczos3 reduction of a 4000 x 3000 24-bit photo-like picture to
#     1000 x 750: bench_processing_resample, beside libvips' vips_reduce with
#     its Lanczos3 kernel (a kernel over every source pixel, as ours);
#   - bicubic enlargement x2 of a 1632 x 1224 picture: the same benchmark,
#     beside vips_resize by 2 with its cubic kernel;
#   - CIELab (8-bit l, signed a and b) to 24-bit sRGB of a 4000 x 3000
#     picture: bench_model_convert, beside libvips' packed path
#     (vips_LabQ2sRGB, table-driven), which reads 4 bytes a pixel as ours
#     reads 3 (its float path reads 12 and is no fair peer);
#   - JPEG 2000 decode of a 12 MP code stream, lossless and lossy:
#     bench_format_j2k, beside OpenJPEG used directly (the same thread count
#     through opj_codec_set_threads, the samples interleaved into 24-bit
#     pixels as ours);
#   - JPEG decode of a 12 MP quality-90 file from memory, full size and at
#     1/8: bench_format_jpeg, beside libjpeg-turbo's own decode loop to the
#     same 24-bit BGR rows (one thread on both sides);
#   - PNG decode and encode at equal settings: bench_format_png beside libpng
#     (the benchmark's own output also gives the file sizes);
#   - the merged image of a 12 MP PSD with three layers: bench_format_psd,
#     beside ImageMagick's reader in-process (one thread).
# Threads: ours through the processor-core override, libvips through
# vips_concurrency_set; 1 thread and every core (the count is printed).
# QImage's quarter turn has no threads: its "all cores" rows set ours at
# every core against QImage at 1, and libvips is compared at the same count.
#
# Two target rules, one column each (the headline figure of a row is the
# worse of the two for us):
#   new    a new image each pass: each library's own allocator, as a user
#          calls it (ours takes blocks of 4 MB and more in huge pages; QImage,
#          libvips, libpng, libjpeg-turbo, OpenJPEG and ImageMagick the C
#          heap in 4 KB pages); ours makes a new bitmap every pass where the
#          peer makes a new image;
#   kept   the target kept: both sides write into memory already faulted in:
#          ours reuses its bitmap, the peer's buffer is reused where its
#          benchmark keeps one, and both processes run with the C heap told
#          to keep freed blocks and their pages (PEER_KEEPS_PAGES in
#          tools/bench_peers_lib.sh): several rows run the same library
#          inside both sides (OpenJPEG, libjpeg, libpng and zlib), whose
#          own blocks would otherwise be kept on one side only.
# Both sides are warmed by passes before the timing (WARMUP seconds) and run
# for MIN_TIME seconds of passes; the whole process's processor time is
# reported beside the wall time.
#
# Each case is a separate benchmark process (ours, then the peer; the order
# swaps every round), for ROUNDS rounds (default 5), so that a changing load
# on the machine falls on both. The table shows the median time of each
# side and the median of the per-round ratios ours / peer (below 1: ours is
# faster), wall and processor time, under each rule. With BEFORE=<folder of
# older benchmark binaries>, ours from that folder runs in the same rounds
# (rule "kept") and its ratio is shown beside.
#
# libvips is linked into the benchmarks when the bench build finds it
# (apt-get install libvips-dev); it is a peer for measuring only.
# ONLY=<extended regex> keeps the cases whose label matches; RULES="new kept"
# (default) or one of them.
# The check: where both sides report the size of what they wrote (the PNG
# encoders), the peer's must be within SIZE_TOL (a fraction, default 0.005)
# of ours, else the row is marked FAILED (other filters or other compression
# are other work) and the script exits 1 after the table.
# Usage: tools/bench_inproc_peers.sh [bench build folder]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
ROUNDS=${ROUNDS:-5}
BEFORE=${BEFORE:-}
MIN_TIME=${MIN_TIME:-1}
WARMUP=${WARMUP:-0.2}
RULES=${RULES:-new kept}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# shellcheck source=tools/bench_peers_lib.sh
. "$ROOT/tools/bench_peers_lib.sh"

ONLY=${ONLY:-}
RESULTS=$(mktemp)
trap 'rm -f "$RESULTS"' EXIT

# label|binary|ours|peer: one case, the benchmarks by their full names.
CASES=(
  "quarter turn 24-bit, 1 thread|QImage|bench_processing_geometry|BM_Rotate90_24/threads:1/kept:{k}|BM_Qt_Rotate90_24/threads:1"
  "quarter turn 24-bit, ours all cores, QImage 1 (no threads)|QImage|bench_processing_geometry|BM_Rotate90_24/threads:0/kept:{k}|BM_Qt_Rotate90_24/threads:1"
  "quarter turn 24-bit, 1 thread|libvips|bench_processing_geometry|BM_Rotate90_24/threads:1/kept:{k}|BM_Vips_Rotate90_24/threads:1"
  "quarter turn 24-bit, all cores|libvips|bench_processing_geometry|BM_Rotate90_24/threads:0/kept:{k}|BM_Vips_Rotate90_24/threads:0"
  "quarter turn 32-bit, 1 thread|QImage|bench_processing_geometry|BM_Rotate90_32/threads:1/kept:{k}|BM_Qt_Rotate90_32/threads:1"
  "Lanczos3 12 MP to 1000 px, 1 thread|libvips|bench_processing_resample|BM_Lanczos3_12MP_To1000Wide/1/{k}|BM_Vips_Lanczos3_12MP_To1000Wide/1"
  "Lanczos3 12 MP to 1000 px, all cores|libvips|bench_processing_resample|BM_Lanczos3_12MP_To1000Wide/0/{k}|BM_Vips_Lanczos3_12MP_To1000Wide/0"
  "bicubic 2 MP x2, 1 thread|libvips|bench_processing_resample|BM_Bicubic_2MP_Up2x/1/{k}|BM_Vips_Bicubic_2MP_Up2x/1"
  "bicubic 2 MP x2, all cores|libvips|bench_processing_resample|BM_Bicubic_2MP_Up2x/0/{k}|BM_Vips_Bicubic_2MP_Up2x/0"
  "CIELab to 24-bit, 1 thread|vips packed|bench_model_convert|BM_CIELabTo24/threads:1/kept:{k}|BM_Vips_PackedLabTo24/threads:1"
  "CIELab to 24-bit, all cores|vips packed|bench_model_convert|BM_CIELabTo24/threads:0/kept:{k}|BM_Vips_PackedLabTo24/threads:0"
  "JPEG 2000 12 MP lossless, 1 thread|OpenJPEG|bench_format_j2k|BM_J2KDecode_Ours/kind:0/threads:1/kept:{k}|BM_J2KDecode_OpenJPEG/kind:0/threads:1/kept:{k}"
  "JPEG 2000 12 MP lossless, 4 threads|OpenJPEG|bench_format_j2k|BM_J2KDecode_Ours/kind:0/threads:4/kept:{k}|BM_J2KDecode_OpenJPEG/kind:0/threads:4/kept:{k}"
  "JPEG 2000 12 MP lossless, all cores|OpenJPEG|bench_format_j2k|BM_J2KDecode_Ours/kind:0/threads:0/kept:{k}|BM_J2KDecode_OpenJPEG/kind:0/threads:0/kept:{k}"
  "JPEG 2000 12 MP lossy, 1 thread|OpenJPEG|bench_format_j2k|BM_J2KDecode_Ours/kind:1/threads:1/kept:{k}|BM_J2KDecode_OpenJPEG/kind:1/threads:1/kept:{k}"
  "JPEG 2000 12 MP lossy, 4 threads|OpenJPEG|bench_format_j2k|BM_J2KDecode_Ours/kind:1/threads:4/kept:{k}|BM_J2KDecode_OpenJPEG/kind:1/threads:4/kept:{k}"
  "JPEG 2000 12 MP lossy, all cores|OpenJPEG|bench_format_j2k|BM_J2KDecode_Ours/kind:1/threads:0/kept:{k}|BM_J2KDecode_OpenJPEG/kind:1/threads:0/kept:{k}"
  "JPEG 12 MP decode, full size|libjpeg-turbo|bench_format_jpeg|BM_JpegDecode_Ours/scale:1/kept:{k}|BM_JpegDecode_Libjpeg/scale:1/kept:{k}"
  "JPEG 12 MP decode, 1/8|libjpeg-turbo|bench_format_jpeg|BM_JpegDecode_Ours/scale:8/kept:{k}|BM_JpegDecode_Libjpeg/scale:8/kept:{k}"
  "PNG 12 MP decode|libpng|bench_format_png|BM_PngDecode_Ours/kept:{k}|BM_PngDecode_Libpng/kept:{k}"
  "PNG 12 MP encode, level 6, all filters|libpng|bench_format_png|BM_PngEncode_Ours/level:6/allfilters:1|BM_PngEncode_Libpng/level:6/allfilters:1"
  "PNG 12 MP encode, level 6, no filter|libpng|bench_format_png|BM_PngEncode_Ours/level:6/allfilters:0|BM_PngEncode_Libpng/level:6/allfilters:0"
  "PNG 12 MP encode, level 1|libpng|bench_format_png|BM_PngEncode_Ours/level:1/allfilters:1|BM_PngEncode_Libpng/level:1/allfilters:1"
  "PSD 12 MP 3 layers, merged image|ImageMagick|bench_format_psd|BM_PSDDecode_Ours/layers:3/kept:{k}|BM_PSDDecode_ImageMagick/layers:3"
)
if [ -n "$ONLY" ]; then
  kept=()
  for c in "${CASES[@]}"; do
    if [[ ${c%%|*} =~ $ONLY ]]; then kept+=("$c"); fi
  done
  CASES=("${kept[@]}")
fi
for c in "${CASES[@]}"; do
  IFS='|' read -r _ _ bin _ peer <<< "$c"
  [ -x "$BUILD/bench/$bin" ] || { echo "missing $BUILD/bench/$bin (cmake --preset bench)" >&2; exit 1; }
  if [[ $peer == *Vips* ]]; then
    "$BUILD/bench/$bin" --benchmark_list_tests | grep -q Vips ||
      { echo "the benchmarks were built without libvips (apt-get install libvips-dev)" >&2; exit 1; }
  fi
done

# run <round> <case> <rule> <side> <binary folder> <binary> <name>: appends
# "round case rule side wall_ms cpu_ms bytes" (bytes: the size of the output
# a benchmark reports in its "bytes" counter, the encoders; 0 otherwise).
# Both sides' processes keep freed pages under the rule "kept".
run() {
  local name=${7//\{k\}/$([ "$3" = kept ] && echo 1 || echo 0)} env=()
  [ "$3" = kept ] && env=(GLIBC_TUNABLES="$PEER_KEEPS_PAGES")
  # The names hold letters, digits, "_", "/" and ":" only: no regex escapes.
  env "${env[@]}" "$5/$6" --benchmark_filter="^$name(/process_time)?(/real_time)?\$" --benchmark_min_time="$MIN_TIME" \
    --benchmark_min_warmup_time="$WARMUP" --benchmark_format=csv 2>/dev/null |
    awk -F, -v r="$1" -v c="$2" -v k="$3" -v s="$4" '/^name,/ { for (i = 1; i <= NF; i++) if ($i == "bytes" || $i == "\"bytes\"") b = i }
      /^"BM_/ { f = 1; if ($5 == "us") f = 1e-3; if ($5 == "ns") f = 1e-6; print r, c, k, s, $3 * f, $4 * f, b ? $b + 0 : 0 }' >> "$RESULTS"
}

LOADS=()
for round in $(seq "$ROUNDS"); do
  LOADS+=("$(cut -d' ' -f1 /proc/loadavg)")
  echo "round $round of $ROUNDS (load ${LOADS[-1]})..." >&2
  for i in "${!CASES[@]}"; do
    IFS='|' read -r _ _ bin ours peer <<< "${CASES[$i]}"
    for rule in $RULES; do
      if [ $((round % 2)) -eq 1 ]; then
        run "$round" "$i" "$rule" ours "$BUILD/bench" "$bin" "$ours"
        run "$round" "$i" "$rule" peer "$BUILD/bench" "$bin" "$peer"
      else
        run "$round" "$i" "$rule" peer "$BUILD/bench" "$bin" "$peer"
        run "$round" "$i" "$rule" ours "$BUILD/bench" "$bin" "$ours"
      fi
      [ -n "$BEFORE" ] && [ "$rule" = kept ] && run "$round" "$i" kept before "$BEFORE" "$bin" "$ours"
    done
  done
done
LOADS+=("$(cut -d' ' -f1 /proc/loadavg)")

echo "load average (1 min) at the start of each round and at the end: ${LOADS[*]} ($(nproc) cores)"
printf '%s\n' "${CASES[@]}" | python3 "$ROOT/tools/bench_ratio.py" "$RESULTS" "$(nproc)" "${SIZE_TOL:-0.005}"
