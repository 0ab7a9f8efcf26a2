#!/usr/bin/env bash
# Makes a fresh copy of the sample shop: its workbooks are written afresh by
# a private LibreOffice (examples/shop/make_shop.py), with the stock and sales
# workbooks named after the dates that the window shows today, in this
# machine's regional date format. Prints the shop's folder.
#
# Usage: scripts/sample-shop.sh [DIR]
#   DIR defaults to ${XDG_DATA_HOME:-~/.local/share}/planogram/sample-shop.
#   An earlier sample shop there is replaced; any other non-empty folder is
#   left alone and the script stops.
# BUILD_DIR: a build that holds examples/shop/sample_shop_dates; without it
# the release build is used and brought up to date.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
shop=${1:-$data/planogram/sample-shop}
marker=.planogram-sample-shop

if [ -e "$shop" ] && [ ! -f "$shop/$marker" ] && [ -n "$(ls -A "$shop" 2>/dev/null)" ]; then
  echo "$shop holds files that are not a sample shop; choose another folder" >&2
  exit 1
fi

if [ -n "${BUILD_DIR:-}" ]; then
  build=$BUILD_DIR
else
  build=$here/build/release
  (cd "$here" && cmake --preset release >/dev/null && cmake --build --preset release --target sample_shop_dates >/dev/null)
fi
tool=$build/examples/shop/sample_shop_dates
[ -x "$tool" ] || { echo "$tool is missing: build the project first" >&2; exit 1; }

mapfile -t dates < <("$tool")
rm -rf "$shop"
mkdir -p "$shop"
touch "$shop/$marker"
if ! /usr/bin/python3 "$here/examples/shop/make_shop.py" "$shop" "${dates[@]}"; then
  echo "the sample shop could not be made (python3-uno and LibreOffice come with scripts/setup.sh)" >&2
  exit 1
fi
echo "$shop"
