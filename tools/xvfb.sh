# shellcheck shell=bash
# Starts a private X server for tests that need a real one. Source it, then:
#   start_xvfb       starts Xvfb on a free display; sets XVFB_PID and
#                    XVFB_DISPLAY (":N"); returns 1 when it did not start
#   stop_xvfb        stops it (call it from an EXIT trap)
# Xvfb picks a free display itself and writes its number to a file, so runs
# in parallel never race for the same display.

start_xvfb() {
  local numfile number=""
  numfile=$(mktemp)
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3> "$numfile" > /dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 600); do
    number=$(tr -dc 0-9 < "$numfile")
    [ -n "$number" ] && [ -e "/tmp/.X11-unix/X$number" ] && break
    kill -0 "$XVFB_PID" 2> /dev/null || break
    sleep 0.05
  done
  rm -f "$numfile"
  if [ -z "$number" ] || [ ! -e "/tmp/.X11-unix/X$number" ]; then
    stop_xvfb
    return 1
  fi
  # shellcheck disable=SC2034  # read by the scripts that source this file
  XVFB_DISPLAY=":$number"
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2> /dev/null || true
    wait "$XVFB_PID" 2> /dev/null || true
    XVFB_PID=""
  fi
}
