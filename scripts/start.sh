#!/usr/bin/env bash
# Sets up, builds and starts the program.
#
#   scripts/start.sh          in a fresh copy of the sample shop, made anew
#                             at each start (see scripts/sample-shop.sh)
#   scripts/start.sh --here   in the current directory
#   scripts/start.sh DIR      in DIR (made when missing)
#
# The program keeps settings.ini and processing.log in the folder it starts
# in, and takes its paths from there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

case "${1:-}" in
  -h|--help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
[ $# -le 1 ] || { echo "usage: $0 [--here | DIR]" >&2; exit 2; }

"$here/scripts/setup.sh" desktop
(cd "$here" && cmake --preset release >/dev/null && cmake --build --preset release)

case "${1:-}" in
  "")     dir=$(BUILD_DIR="$here/build/release" "$here/scripts/sample-shop.sh")
          echo "Sample shop: $dir"
          echo "(made afresh at every start; start in your own folder with: $0 --here)" ;;
  --here) dir=$PWD ;;
  *)      mkdir -p "$1"; dir=$(cd "$1" && pwd) ;;
esac
cd "$dir"
exec "$here/build/release/app/planogram"
