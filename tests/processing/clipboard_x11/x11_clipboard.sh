#!/usr/bin/env bash
# Runs the clipboard tests that exchange images with other programs
# (ProcClipboardX11.*) against an X server: xclip as the other program,
# ImageMagick to decode what it reads from us. The server is the one
# tools/test.sh started for the X tests (IE_X11_DISPLAY), else a private
# Xvfb started here.
#   x11_clipboard.sh <test binary> <test data folder>
# Exit 77 (skipped; a failure in CI, see tools/check_skips.py) when Xvfb,
# xclip or ImageMagick is missing.
set -euo pipefail
binary=$1
data=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xclip convert; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: skipped"; exit 77; }
done

display=${IE_X11_DISPLAY:-}
if [ -z "$display" ]; then
  # shellcheck source=tools/xvfb.sh
  source "$here/../../../tools/xvfb.sh"
  # xclip stays in the background serving its selection until another owner
  # takes it; it ends with the server.
  trap stop_xvfb EXIT
  start_xvfb || { echo "Xvfb did not start"; exit 1; }
  display=$XVFB_DISPLAY
fi

# Our copy runs first, in a process of its own, while the server's clipboard
# has never had an owner (only this script uses the clipboard of the
# server). A program takes the clipboard with the time of the last X event
# it saw; a test process has seen no recent event, and the X server ignores
# a claim dated before xclip's, which would leave xclip the owner under
# load. Each run is a session of its own: the xclip processes a test leaves
# serving the clipboard are ended with it (by session id), so no run waits
# on a server that outlives it. A test that skips here fails: the server is
# there.
run() {
  local log rc=0
  log=$(mktemp)
  DISPLAY="$display" QT_QPA_PLATFORM=xcb IE_X11_CLIPBOARD=1 IE_TEST_DATA="$data" \
    setsid "$binary" --gtest_filter="$1" > "$log" 2>&1 &
  local session=$!
  wait "$session" || rc=$?
  pkill -s "$session" 2> /dev/null || true
  cat "$log"
  if [ "$rc" = 0 ] && grep -q '^\[  SKIPPED \]' "$log"; then
    echo "a test skipped under the X server"
    rc=1
  fi
  rm -f "$log"
  return "$rc"
}
run 'ProcClipboardX11.OtherProgramsReadOurCopy'
run 'ProcClipboardX11.*:-ProcClipboardX11.OtherProgramsReadOurCopy'
