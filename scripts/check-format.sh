#!/usr/bin/env bash
# Fails when a C++ source of the tree is not laid out as .clang-format says;
# prints the places. Usage: scripts/check-format.sh [clang-format]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-clang-format}
command -v "$tool" >/dev/null || { echo "$tool is not installed: run scripts/setup.sh ci" >&2; exit 1; }
# The files of the tree: those git knows, or, outside a clone, those found.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
[ ${#files[@]} -gt 0 ] || { echo "no sources found" >&2; exit 1; }
"$tool" --dry-run --Werror "${files[@]}"
echo "${#files[@]} sources laid out as .clang-format says"
