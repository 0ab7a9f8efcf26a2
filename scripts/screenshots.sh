#!/usr/bin/env bash
# Pictures for the user guide, into docs/screenshots/: each page of the main
# window, and the sample shop's workbooks as printed pages (the planogram
# before and after the two planogram operations, the inputs and both
# reports). Runs on an X display, a virtual one when none is set.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build/debug}
out=$here/docs/screenshots

[ -f "$build/build.ninja" ] || cmake --preset debug -B "$build" >/dev/null
cmake --build "$build" --target window_screenshots sample_shop_pictures sample_shop_dates
mkdir -p "$out"
display() {
  if [ -n "${DISPLAY:-}" ]; then
    QT_QPA_PLATFORM=xcb "$@"
  else
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$@"
  fi
}
display "$build/tests/app/window_screenshots" "$out"

# The sample shop with Russian dates, as the guide shows it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shop=$work/shop
books=$work/books
mkdir -p "$books"
BUILD_DIR=$build LC_ALL=ru_RU.UTF-8 "$here/scripts/sample-shop.sh" "$shop" >/dev/null
today=$(sed -n 's/^Sklad=.*\/\(.*\)\.xlsx$/\1/p' "$shop/settings.ini")
display "$build/tests/examples/sample_shop_pictures" run "$shop" "$books"
cp "$books/run-1-keep.png" "$out/window-after-keep.png"
cp "$shop/Склад/$today.xlsx" "$books/stock-table.xlsx"
cp "$shop/Прайс.xls" "$books/price.xls"
cp "$shop/Продажи/$today.xlsx" "$books/sales.xlsx"

# Printed through a private office profile with Russian number formats (the
# names here are ASCII, which an office in a locale this machine lacks can
# still write), the first page of each.
(cd "$books" && LC_ALL=ru_RU.UTF-8 soffice -env:UserInstallation="file://$work/profile" --headless --norestore \
   --convert-to pdf planogram-*.xlsx report-*.xlsx stock-table.xlsx price.xls sales.xlsx >/dev/null)
for pdf in "$books"/*.pdf; do
  name=workbook-$(basename "$pdf" .pdf)
  pdftoppm -png -r 110 -f 1 -l 1 -singlefile "$pdf" "$out/$name"
  QT_QPA_PLATFORM=offscreen "$build/tests/examples/sample_shop_pictures" trim "$out/$name.png"
  echo "$out/$name.png"
done
