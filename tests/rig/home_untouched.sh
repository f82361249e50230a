#!/usr/bin/env bash
# A test run leaves the user's home as it was: runs the rig's program (which
# writes Qt's settings and a printed PDF into its home) through CTest with
# HOME set to a fresh folder holding one file and no XDG variables, as a
# user's shell would run the tests, and compares that folder before and
# after. Usage: home_untouched.sh <ctest> <build folder of tests/>
set -euo pipefail
ctest_command=$1
tests_build=$2
home=$(mktemp -d)
trap 'rm -rf "$home" "$home.log"' EXIT
mkdir -p "$home/.config"
echo "the user's own settings" > "$home/.config/keep.conf"
listing() { (cd "$home" && find . -printf '%p %y %s %T@\n' | sort); }
before=$(listing)
# Only the rig's program; its home folder exists already (the run that runs
# this test made it), so the homes are not made anew under other tests.
status=0
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$home" \
  "$ctest_command" --test-dir "$tests_build" -R '^test_rig_home$' -FS test_homes --output-on-failure \
  > "$home.log" 2>&1 || status=$?
after=$(listing)
failed=0
if [ "$before" != "$after" ]; then
  echo "FAIL: the test run changed the given HOME:"
  diff <(echo "$before") <(echo "$after") || true
  failed=1
fi
if [ "$status" != 0 ] || ! grep -q "tests passed, 0 tests failed out of 1" "$home.log"; then
  cat "$home.log"
  echo "FAIL: the run of the rig's program failed or did not run it"
  failed=1
fi
if [ "$failed" = 0 ]; then echo "the given HOME is as it was"; fi
exit "$failed"
