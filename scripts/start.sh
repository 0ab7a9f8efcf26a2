#!/usr/bin/env bash
# Sets up, builds and starts the program in the current working directory
# (where it keeps settings.ini and processing.log).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

"$here/scripts/setup.sh" desktop
(cd "$here" && cmake --preset release >/dev/null && cmake --build --preset release)
exec "$here/build/release/app/planogram" "$@"
