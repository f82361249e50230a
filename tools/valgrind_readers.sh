#!/usr/bin/env bash
# valgrind's memcheck over the camera RAW, DICOM, JPEG 2000 (JP2 and J2K)
# and HD Photo readers: every file of tests/data and every seed of the
# format fuzz targets that content detection gives one of those readers,
# read by it and written again by its format's writer (the fill-byte
# program, tests/io/fillbyte/fillbyte_test.cpp, limited to those readers by
# IE_FILLBYTE_TYPES), in a release build: the sanitizer builds cannot run
# under valgrind, and AddressSanitizer does not see a read of memory that was
# allocated but never written, which memcheck does. Not part of CI (about a
# minute); run it after changing one of those readers or their libraries.
#
#   tools/valgrind_readers.sh [release build folder]
#
# Default folder: build/release, configured and the program built there
# (JOBS, default 3, compile jobs) when it is missing. Prints the files read,
# memcheck's error count, the uses of uninitialised values and, of those,
# the ones with a frame of ours (namespace ie or plat) on their stack, with
# those stacks; valgrind's whole log stays in <build>/valgrind-readers.log.
# Fails when a use of an uninitialised value has a frame of ours.
#
# Last run (release preset; LibRaw 0.20.2, DCMTK, OpenJPEG, jxrlib 1.2):
# 62 files by 5 readers, 11 processes (the HD Photo decodes run in forked
# children), 2 errors, both invalid reads inside jxrlib in children that
# then crashed (two HD Photo fuzz seeds; the parent refuses those files),
# 0 uses of uninitialised values (0 in our code).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
program="$build/tests/test_io_fillbyte"
if [ ! -x "$program" ]; then
  if [ "$build" != build/release ]; then
    echo "valgrind_readers: no $program (build test_io_fillbyte there first)"
    exit 1
  fi
  cmake --preset release >/dev/null
  cmake --build --preset release -j"${JOBS:-3}" --target test_io_fillbyte
fi
command -v valgrind >/dev/null || { echo "valgrind_readers: valgrind is not installed"; exit 1; }

log="$build/valgrind-readers.log"
list=$(mktemp)
trap 'rm -f "$list"' EXIT
# File types: 13 JP2, 14 J2K, 20 camera RAW, 28 DICOM, 29 HD Photo.
IE_TEST_DATA="$PWD/tests/data" IE_FILLBYTE_OUT="$list" IE_FILLBYTE_TYPES=13,14,20,28,29 \
  QT_QPA_PLATFORM=offscreen valgrind --tool=memcheck --leak-check=no --num-callers=40 \
  --log-file="$log" "$program" --gtest_brief=1 >/dev/null 2>&1 || {
  echo "valgrind_readers: the program failed under valgrind (log: $log)"
  exit 1
}

files=$(tail -n 1 "$list")
# Each error is a block of lines from its title to an empty line ("==pid== ");
# the forked children (the HD Photo decoder runs in one, as isolation from
# jxrlib's faults) log under their own process ids.
python3 - "$log" "$files" <<'PY'
import collections, re, sys
log, files = sys.argv[1], sys.argv[2]
TITLE = re.compile(r"(Invalid|Conditional|Use of|Syscall param|Mismatched|Source and)")
blocks, cur, errors, processes = [], [], 0, 0
for line in open(log, errors="replace"):
    m = re.search(r"ERROR SUMMARY: (\d+) errors", line)
    if m:
        errors += int(m.group(1))
        processes += 1
    text = re.sub(r"^==\d+== ?", "", line.rstrip("\n"))
    if text == "" or TITLE.match(text):
        if cur:
            blocks.append(cur)
        cur = []
    if text != "":
        cur.append(text)
if cur:
    blocks.append(cur)
titled = [b for b in blocks if TITLE.match(b[0])]
kinds = collections.Counter(re.sub(r" of size \d+", "", b[0]) for b in titled)
uninit = [b for b in titled if "uninitialised" in b[0]]
ours = [b for b in uninit if any(re.search(r"\b(ie|plat)::", l) for l in b[1:])]
print(f"valgrind_readers: {files}; {processes} processes; memcheck errors {errors}"
      + "".join(f"; {n} x {k}" for k, n in sorted(kinds.items())))
print(f"valgrind_readers: uses of uninitialised values {len(uninit)}, {len(ours)} with a frame of ours")
for b in ours:
    print("\n".join(b[:16]))
    print()
sys.exit(1 if ours else 0)
PY
