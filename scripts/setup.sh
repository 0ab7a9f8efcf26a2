#!/usr/bin/env bash
# Installs from Debian's packages what building, testing and running need and
# this machine lacks. Usage: scripts/setup.sh [desktop|ci]
#   desktop: the spreadsheet server with its own windows (libreoffice-calc)
#   ci:      the headless server only (libreoffice-calc-nogui), Xvfb, poppler's
#            pdftoppm (pictures of workbooks for the user guide), and the
#            Windows cross build: mingw-w64, wine, GoogleTest's sources, Qt's
#            source unpacker (dpkg-dev) and NSIS for the installer, and Qt for
#            Windows (scripts/build-qt-windows.sh, once per machine); clang
#            with its runtime libraries for the fuzz tests (libFuzzer), and
#            clang-format for the test of the sources' layout
set -euo pipefail

profile=${1:-ci}
packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins
  libgtest-dev libgmock-dev
  libsimpleini-dev
  qt6-translations-l10n   # Qt's own Russian texts, built into the program
  libreoffice-dev
  python3-uno    # the planogram tests make and inspect formatted workbooks with it
)
case "$profile" in
  desktop) office=libreoffice-calc ;;
  ci)      office=libreoffice-calc-nogui
           packages+=(xvfb xauth poppler-utils g++-mingw-w64-x86-64-posix wine64 googletest
                      dpkg-dev nsis clang libclang-rt-dev clang-format) ;;
  *) echo "usage: $0 [desktop|ci]" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Either flavour of the office serves; the two cannot be installed together.
if ! installed libreoffice-calc && ! installed libreoffice-calc-nogui; then
  packages+=("$office")
fi

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows build's Qt: built once per machine, then taken from its cache.
if [ "$profile" = ci ]; then
  "$(dirname "$0")/build-qt-windows.sh" >/dev/null
fi
