#!/usr/bin/env bash
# Formats C++ sources with the project's .clang-format (clang-format-14,
# Debian package clang-format-14).
#   tools/format.sh              formats the files changed against HEAD
#   tools/format.sh FILE...      formats the given files
#   tools/format.sh --all        formats every tracked source of the tree
#   tools/format.sh --check ...  changes nothing; lists the files that differ
#                                and fails when there is one
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "format: clang-format-14 is missing (apt-get install clang-format-14)" >&2
  exit 2
fi

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

sources() { grep -E '\.(cpp|h)$' | grep -Ev '^(build|fuzz/corpus|tests/data)/' || true; }
if [ "${1:-}" = "--all" ]; then
  mapfile -t files < <(git ls-files | sources)
elif [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <({ git diff --name-only HEAD; git ls-files --others --exclude-standard; } | sort -u | sources)
fi
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
[ ${#existing[@]} -eq 0 ] && exit 0

if [ "$check" = 1 ]; then
  status=0
  for f in "${existing[@]}"; do
    if ! "$formatter" --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      status=1
    fi
  done
  exit $status
fi
"$formatter" --style=file -i "${existing[@]}"
