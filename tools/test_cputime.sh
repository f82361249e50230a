#!/usr/bin/env bash
# Runs one test program as CTest gives it (cmake/ProjectTargets.cmake wraps
# every test folder's program in it) and, when IE_TEST_CPU_LOG names a file,
# appends the test's processor time to it: "<test> <user s> <system s>", the
# program and every process it waited for. tools/test.sh sets the file and
# prints the tests that took the most. The exit status is the program's.
#   tools/test_cputime.sh <test name> <program> [arguments...]
name=$1
shift
if [ -z "${IE_TEST_CPU_LOG:-}" ]; then exec "$@"; fi
# The program ends with this script (CTest stopping a test ends only the
# process it started).
setpriv --pdeathsig KILL -- "$@"
status=$?
# `times` (run in this shell, not in a pipe's subshell): the shell's own
# line, then its children's user and system time.
times_file=$(mktemp)
times >"$times_file"
awk -v name="$name" 'NR == 2 {
  for (i = 1; i <= 2; i++) { t = $i; m = t; sub(/m.*/, "", m); s = t; sub(/^[0-9]+m/, "", s); sub(/s$/, "", s); v[i] = m * 60 + s }
  printf "%s %.2f %.2f\n", name, v[1], v[2]
}' "$times_file" >>"$IE_TEST_CPU_LOG"
rm -f "$times_file"
exit "$status"
