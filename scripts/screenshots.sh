#!/usr/bin/env bash
# Pictures of each page of the main window on an X display (a virtual one
# when none is set), into docs/screenshots/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build/debug}
out=$here/docs/screenshots

[ -f "$build/build.ninja" ] || cmake --preset debug -B "$build" >/dev/null
cmake --build "$build" --target window_screenshots
mkdir -p "$out"
if [ -n "${DISPLAY:-}" ]; then
  QT_QPA_PLATFORM=xcb "$build/tests/app/window_screenshots" "$out"
else
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/app/window_screenshots" "$out"
fi
