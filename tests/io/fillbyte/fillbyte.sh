#!/usr/bin/env bash
# Runs the fill-byte program (fillbyte_test.cpp) twice at the same time with
# different fills of new memory, and fails when the two lists of answers
# differ, printing the lines that do: each names the reader (or writer) and
# the file whose answer depends on memory it never wrote.
# In the sanitizer build (AddressSanitizer's malloc_fill_byte and
# max_malloc_fill_size) the first run fills the whole of every allocation
# with 0x00, the second only its first 4093 bytes with 0xA5 (the rest as the
# heap has it): a buffer the reader left unwritten then holds one value in
# the first run and several in the second, so a reader whose own check
# refuses a buffer of one value shows too.
# Without a sanitizer glibc's MALLOC_PERTURB_ does the filling, and it works
# differently: 0 turns it off (the first run sees memory as the heap has it:
# zero in fresh pages, old contents in reused chunks), and 165 fills the
# whole of every allocation with 165 ^ 0xFF = 0x5A (and freed memory with
# 0xA5); the size limit does not apply. The check is weaker there: a buffer
# left unwritten in fresh pages holds zeros in one run and 0x5A in the other
# and shows, one in reused chunks may not.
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
