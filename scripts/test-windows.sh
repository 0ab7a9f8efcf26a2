#!/usr/bin/env bash
# Cross-builds the whole program for Windows (mingw-w64, with Qt for Windows
# built once per machine by scripts/build-qt-windows.sh, which setup.sh ci
# calls), runs every test that can run on Windows under wine in a prefix of
# the build's own (build/windows-cross/wine; ~/.wine is never touched), and
# makes and tests the installer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh ci
# The tests on real workbooks run a host program of the native build.
[ -f build/ci/build.ninja ] || cmake --preset ci
cmake --build --preset ci --target planogram_bridge_host
cmake --preset windows-cross
cmake --build --preset windows-cross
ctest --preset windows-cross "$@"
