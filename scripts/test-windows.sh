#!/usr/bin/env bash
# Cross-builds the spreadsheet adapter with its COM backend and their tests
# for Windows (mingw-w64), and runs the tests under wine in a prefix of the
# build's own (build/windows-cross/wine; ~/.wine is never touched).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh ci
cmake --preset windows-cross
cmake --build --preset windows-cross
ctest --preset windows-cross "$@"
