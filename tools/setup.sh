#!/usr/bin/env bash
# Installs, with apt-get, what the build and the tests need on a Debian 12 machine.
# Idempotent: packages already present are left alone, and apt-get runs only when
# something is missing.
set -euo pipefail

packages=(
 tests and benchmarks# build tools
 tests and benchmarksbuild-essential cmake ninja-build ccache pkg-config git
 tests and benchmarks# the include-layer check (tools/check_layers.py)
 tests and benchmarkspython3
 tests and benchmarks# fuzzing: clang-14 with libFuzzer and the sanitizer runtimes
 tests and benchmarksclang-14 libclang-rt-14-dev llvm-14
 tests and benchmarks# Qt 6 base (Core, Gui, Widgets, PrintSupport) and its offscreen platform plugin
 tests and benchmarksqt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-qpa-plugins
 tests and benchmarks# image codecs and compression
 tests and benchmarkszlib1g-dev libjpeg62-turbo-dev libpng-dev
 tests and benchmarks# hashes (libcrypto)
 tests and benchmarkslibssl-dev
 tests and benchmarks# fonts pinned by the tests
 tests and benchmarksfonts-dejavu-core fonts-liberation2 fontconfig
 tests and benchmarks# tests and benchmarks
 tests and benchmarksgoogletest libgtest-dev libgmock-dev libbenchmark-dev
 tests and benchmarks# tools the tests call to cross-check results
 tests and benchmarkspoppler-utils openssl
)

missing=()
for p in "${packages[@]}"; do
 tests and benchmarksif ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
 tests and benchmarks  missing+=("$p")
 tests and benchmarksfi
done

if ((${#missing[@]})); then
 tests and benchmarksecho "setup: installing ${missing[*]}"
 tests and benchmarksSUDO=""
 tests and benchmarksif [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
 tests and benchmarksexport DEBIAN_FRONTEND=noninteractive
 tests and benchmarks$SUDO apt-get update -qq
 tests and benchmarks$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
 tests and benchmarksecho "setup: all packages present"
fi
