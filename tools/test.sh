#!/usr/bin/env bash
# The test command: installs what is missing, checks the include lines
# against the layer order, builds every test and every libFuzzer target with
# AddressSanitizer and UndefinedBehaviorSanitizer in one tree (the debug
# preset: clang, each library compiled once for both), runs the tests
# headless, then runs each fuzz target for a few seconds over its seeds,
# one per core at a time. The fuzz targets run whether or not a test failed;
# the last lines report both results, and the command fails when either did.
# An X server (Xvfb) runs for the tests that need a real one; a test that
# skips fails the run unless tests/optional_tests.txt lists it with its reason.
#   FUZZ_SECONDS=N   seconds per fuzz target (default 3; 0 skips fuzzing)
# At the end it prints each phase's wall and processor time, and fails when
# the tests' processor time passes the budget in tools/test_budget.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's wall time and the processor time of the processes it waited
# for, printed at the end of the run.
source tools/phases.sh
phase_begin "setup, checks"

# What the build needs first (the compiler with libFuzzer among it); the
# tests' tools are installed while the sanitizer build compiles (their download and unpacking
# overlap the compile), and the tests wait for them.
bash tools/setup.sh build
mkdir -p build
rest_log=build/setup-rest.log
rest_pid=
if [ "$(id -u)" = 0 ] || sudo -n true 2>/dev/null; then
  bash tools/setup.sh rest >"$rest_log" 2>&1 &
  rest_pid=$!
else
  # sudo may ask for a password: install in the foreground instead.
  bash tools/setup.sh rest
fi
# Leaving early (a failed build) still waits for the install, so no package
# is left half unpacked.
finish() {
  if [ -n "${rest_pid:-}" ]; then wait "$rest_pid" || true; fi
  if declare -F stop_xvfb >/dev/null; then stop_xvfb; fi
}
trap finish EXIT

jobs=$(nproc)
# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen
# intercept_tls_get_addr=0: this compiler's leak checker guesses the size of a
# thread's dynamic TLS block from the 16 bytes before it when the block starts
# 16 bytes into a page; with this C library those bytes are the allocator's
# chunk header, and the check at exit then reads from a small address and
# dies (about one run in sixteen of the video tests, which load FFmpeg).
# Without the interception the blocks are still found: they are heap chunks
# reached through the thread's DTV, which the checker scans with the TLS.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}:intercept_tls_get_addr=0"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The include lines follow the layer order, the README and docs/ name only
# files that exist, and no source converts numbers in the C library's
# locale (cheap; fails before building).
python3 tools/check_layers.py
python3 tools/check_doc_paths.py
python3 tools/check_locale.py

# The tests, the programs and the fuzz targets, over one build of the
# libraries.
phase_begin "sanitizer build"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
phase_begin "rest of setup, listings"
if [ -n "$rest_pid" ]; then
  if ! wait "$rest_pid"; then
    rest_pid=
    cat "$rest_log"
    echo "installing the tests' packages failed"
    exit 1
  fi
  rest_pid=
  cat "$rest_log"
fi
# No source makes a call of files outside platform/core's wrappers: clang's
# Python bindings (installed with the rest above) read every unit of the
# build's compile database (units with the same flags share one precompiled
# header of the standard library's headers); a unit unchanged since the
# last run is not read again.
python3 tools/check_syscalls.py -j "$jobs"
# The excuse files of the read and write fault sweeps name only entries of
# the compiler's listing (clang, installed with the rest above); the
# sweep_listing tests compare the listing with what the sweeps ran.
python3 tools/sweep_entries.py read
python3 tools/sweep_entries.py write
# The X server of the tests that need a real one (the clipboard exchange
# with other programs, real windows of the dialogs and the program): the
# clipboard script takes its display from IE_X11_DISPLAY, the window tests
# from DISPLAY; every other test keeps Qt's offscreen platform
# (QT_QPA_PLATFORM above), so DISPLAY does not reach it.
source tools/xvfb.sh
start_xvfb || { echo "Xvfb did not start"; exit 1; }
export IE_X11_DISPLAY=$XVFB_DISPLAY
export DISPLAY=$XVFB_DISPLAY
# Each test program (or shard of one) writes its report of cases here.
rm -rf build/debug/test-results
phase_begin tests
# A failing test does not stop the run: the fuzz targets still run, and the end reports both results (the command fails when either
# failed).
tests_status=0
# Each test program's processor time (tools/test_cputime.sh), printed after
# the tests.
export IE_TEST_CPU_LOG=$PWD/build/debug/test-cpu.txt
# One test more than cores: a test waiting on the X server, a child process
# or a clock leaves its core to the next (IE_TEST_JOBS sets the number).
test_jobs=${IE_TEST_JOBS:-$((jobs + 1))}
rm -f "$IE_TEST_CPU_LOG"
ctest --preset debug -j "$test_jobs" --output-junit "$PWD/build/debug/ctest-junit.xml" || tests_status=$?
unset IE_TEST_CPU_LOG
# Every test ran: a skip fails unless the test is listed as optional.
python3 tools/check_skips.py build/debug/ctest-junit.xml tests/optional_tests.txt build/debug/test-results ||
  tests_status=1

phase_cpu_so_far
tests_phase_cpu=$phase_so_far
seconds=${FUZZ_SECONDS:-3}
fuzz_status=skipped
if [ "$seconds" != 0 ]; then
  # Every target for the same seconds, one per core at a time (tools/fuzz.sh
  # prints the log of each target that fails and fails the run). One chain:
  # `set -e` does not reach into a list that ends in ||.
  # The targets were built with the tests (the sanitizer build above).
  fuzz_status=0
  phase_begin "fuzz runs"
  bash tools/fuzz.sh build/debug "$seconds" "$jobs" || fuzz_status=$?
fi
phase_end
# The test programs that took the most processor time (all of them in
# build/debug/test-cpu.txt; tests run by a script of their own are not
# listed there, ctest's report has their wall time).
if [ -s build/debug/test-cpu.txt ]; then
  echo "processor time of the test programs (s, the 15 largest of $(wc -l <build/debug/test-cpu.txt)):"
  awk '{ printf "  %-40s %8.1f\n", $1, $2 + $3 }' build/debug/test-cpu.txt | sort -k2,2 -n -r | head -n 15
  awk '{ t += $2 + $3 } END { printf "  %-40s %8.1f\n", "all listed", t }' build/debug/test-cpu.txt
fi
# What the build tree takes on disk (CI machines may have little of it).
du -sh build/debug 2>/dev/null || true
phase_report
# The tests' processor time stays within the budget the repository sets
# (raised on purpose, with the reason in its commit, when a sweep grows).
budget=$(sed -n 's/^tests_cpu_seconds[[:space:]]*=[[:space:]]*\([0-9][0-9]*\).*$/\1/p' tools/test_budget.txt)
if [ -z "$budget" ]; then
  echo "tools/test_budget.txt sets no tests_cpu_seconds"
  tests_status=1
elif [ "${tests_phase_cpu%.*}" -gt "$budget" ]; then
  echo "the tests took ${tests_phase_cpu} s of processor time, over the budget of ${budget} s (tools/test_budget.txt)"
  tests_status=1
else
  echo "the tests took ${tests_phase_cpu} s of processor time, within the budget of ${budget} s"
fi

outcome() {
  case $1 in
    0) echo passed ;;
    skipped) echo "skipped (FUZZ_SECONDS=0)" ;;
    *) echo "FAILED" ;;
  esac
}
echo "tests: $(outcome "$tests_status")"
echo "fuzz targets: $(outcome "$fuzz_status")"
if [ "$tests_status" != 0 ] || { [ "$fuzz_status" != 0 ] && [ "$fuzz_status" != skipped ]; }; then
  exit 1
fi
