#!/usr/bin/env bash
# Runs the clipboard tests that exchange images with other programs
# (ProcClipboardX11.*) against a private X server: Xvfb on a free display,
# xclip as the other program, ImageMagick to decode what it reads from us.
#   x11_clipboard.sh <test binary> <test data folder>
# Exit 77 (skipped) when Xvfb, xclip or ImageMagick is missing.
set -euo pipefail
binary=$1
data=$2
for tool in Xvfb xclip convert; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: skipped"; exit 77; }
done

# Xvfb picks a free display itself and writes its number to the file, so
# runs in parallel never race for the same display.
numfile=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 320x240x24 3> "$numfile" > /dev/null 2>&1 &
xvfb=$!
# xclip stays in the background serving its selection until another owner
# takes it; it ends with the server.
trap 'kill "$xvfb" 2> /dev/null || true; wait "$xvfb" 2> /dev/null || true; rm -f "$numfile"' EXIT
display=""
for _ in $(seq 600); do
  display=$(tr -dc 0-9 < "$numfile")
  [ -n "$display" ] && [ -e "/tmp/.X11-unix/X$display" ] && break
  kill -0 "$xvfb" 2> /dev/null || break
  sleep 0.05
done
[ -n "$display" ] && [ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start"; exit 1; }

# Our copy runs first, in a process of its own, while the server's clipboard
# has never had an owner. A program takes the clipboard with the time of the
# last X event it saw; a test process has seen no recent event, and the X
# server ignores a claim dated before xclip's, which would leave xclip the
# owner under load.
run() {
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb IE_X11_CLIPBOARD=1 IE_TEST_DATA="$data" \
    "$binary" --gtest_filter="$1"
}
run 'ProcClipboardX11.OtherProgramsReadOurCopy'
run 'ProcClipboardX11.*:-ProcClipboardX11.OtherProgramsReadOurCopy'
