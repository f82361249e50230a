#!/usr/bin/env bash
# Runs the hair-style program: installs what is missing, builds the release
# preset, puts the sample data into the data root when it lacks it, and
# starts the program.
#   HAIR_DATA_ROOT=<folder>   the data root (default: the per-user folder
#                             $XDG_DATA_HOME/hairsalon, ~/.local/share/hairsalon)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display here; run it under a virtual X server: xvfb-run -a bash tools/run.sh"
  exit 1
fi

bash tools/setup.sh
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target hairsalon

root="${HAIR_DATA_ROOT:-${XDG_DATA_HOME:-$HOME/.local/share}/hairsalon}"
/usr/bin/python3 tools/make_sample_data.py "$root"
export HAIR_DATA_ROOT="$root"
echo "run: data in $root"
exec build/release/app/hairsalon
