#!/usr/bin/env bash
# Runs the hair-style program: installs what is missing, builds the release
# preset, puts the sample data into the data root when it lacks it, and
# starts the program. The first run builds everything (about 460 steps);
# later runs only check: the packages with one query, the build tree by
# its existence (the build itself reconfigures when a CMakeLists.txt
# changed), the sources by the build's own up-to-date check, the sample
# data by the record of the roots it was written to.
#   HAIR_DATA_ROOT=<folder>   the data root (default: the per-user folder
#                             $XDG_DATA_HOME/hairsalon, ~/.local/share/hairsalon)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display here; run it under a virtual X server: xvfb-run -a bash tools/run.sh"
  exit 1
fi

# Installs only what is missing (one package query when nothing is).
bash tools/setup.sh
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
if [ ! -f build/release/build.ninja ]; then
  echo "run: configuring the release build"
  cmake --preset release >/dev/null
fi
cmake --build --preset release -j "$(nproc)" --target hairsalon

root="${HAIR_DATA_ROOT:-${XDG_DATA_HOME:-$HOME/.local/share}/hairsalon}"
# The roots that got the sample data (the script keeps existing files, so
# running it again would only cost its start).
seeded=build/release/sample-data-roots
if [ ! -d "$root" ] || ! grep -qxF -- "$root" "$seeded" 2>/dev/null; then
  /usr/bin/python3 tools/make_sample_data.py "$root"
  echo "$root" >>"$seeded"
fi
export HAIR_DATA_ROOT="$root"
echo "run: data in $root"
exec build/release/app/hairsalon
