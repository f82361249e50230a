#!/usr/bin/env bash
# Runs the fill-byte program (fillbyte_test.cpp) twice at the same time, the
# allocator filling new memory with 0x00 in one run and 0xA5 in the other
# (AddressSanitizer's malloc_fill_byte; glibc's MALLOC_PERTURB_ where the
# build has no sanitizer), and fails when the two lists of answers differ,
# printing the lines that do: each names the reader (or writer) and the file
# whose answer depends on memory it never wrote. The first run fills the
# whole of every allocation, the second only its first 4093 bytes (the rest
# as the heap has it): a buffer the reader left unwritten then holds one
# value in the first run and several in the second, so a reader whose own
# check refuses a buffer of one value shows too.
#   fillbyte.sh <test program> <test data folder>
set -uo pipefail
program=$1
export IE_TEST_DATA=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {
  local byte=$1 size=$2
  IE_FILLBYTE_OUT="$work/$byte.txt" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}malloc_fill_byte=$byte:max_malloc_fill_size=$size" \
    MALLOC_PERTURB_=$byte "$program" --gtest_brief=1 >"$work/$byte.log" 2>&1
}
run 0 1073741824 & first=$!
run 165 4093 & second=$!
status=0
wait $first || status=1
wait $second || status=1
if ((status)); then
  for byte in 0 165; do
    echo "== the run with fill byte $byte:"
    tail -n 40 "$work/$byte.log"
  done
  echo "fillbyte: a run failed"
  exit 1
fi
tail -n 1 "$work/0.txt"
if ! diff -q "$work/0.txt" "$work/165.txt" >/dev/null; then
  echo "fillbyte: answers that depend on the allocator's fill byte (< fill 0x00, > fill 0xA5):"
  diff "$work/0.txt" "$work/165.txt"
  exit 1
fi
echo "fillbyte: every answer is the same under both fill bytes"
