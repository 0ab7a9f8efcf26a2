#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (unit, GUI offscreen and the
# tests against a real LibreOffice server).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh ci
cmake --preset ci
cmake --build --preset ci
ctest --preset ci "$@"
scripts/test-windows.sh
