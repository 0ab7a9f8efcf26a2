#!/usr/bin/env bash
# Cross-builds the whole program for Windows (mingw-w64, with Qt for Windows
# built once per machine by scripts/build-qt-windows.sh, which setup.sh ci
# calls), runs every test that can run on Windows under wine in a prefix of
# the build's own (build/windows-cross/wine; ~/.wine is never touched), and
# makes and tests the installer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh ci
# The tests on real workbooks run host programs of the native build: the
# bridge host, and the sample shop's tools for the Linux program's results.
[ -f build/ci/build.ninja ] || cmake --preset ci
cmake --build --preset ci --target planogram_bridge_host sample_shop_dates sample_shop_pictures
cmake --preset windows-cross
cmake --build --preset windows-cross
ctest --preset windows-cross "$@"
