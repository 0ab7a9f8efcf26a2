#!/usr/bin/env bash
# What ships, read from the built files:
#   test-shipped.sh <wine64> <installer_probe.exe> <package folder> <version> <publisher> <ico> <setup.exe> <objdump>
# planogram.exe carries the program's icon, its version and a manifest that
# Windows accepts; the installer shows the same icon; no shipped binary keeps
# debug sections.
set -euo pipefail
wine=$1 probe=$2 package=$3 version=$4 publisher=$5 icon=$6 setup=$7 objdump=$8

fail() { echo "FAIL: $*" >&2; exit 1; }
winpath() { echo "Z:${1//\//\\}"; }

"$wine" "$probe" resources "$(winpath "$package/planogram.exe")" "$version" "$publisher" "$(winpath "$icon")" \
  || fail "planogram.exe lacks its resources"
"$wine" "$probe" icon "$(winpath "$setup")" "$(winpath "$icon")" || fail "the installer lacks the program's icon"

total=0
while IFS= read -r -d '' binary; do
  if "$objdump" -h "$binary" | grep -q ' \.debug_'; then
    fail "debug sections left in ${binary#$package/}"
  fi
  total=$((total + $(stat -c %s "$binary")))
done < <(find "$package" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)
[ "$total" -gt 0 ] || fail "no binaries in $package"
echo "shipped binaries: $((total / 1024)) KiB, no debug sections"
