#!/usr/bin/env bash
# Builds Qt for Windows (qtbase only, shared, x86_64 mingw-w64) from Debian's
# own source package of the host's Qt, once per machine, and prints the
# folder it is installed in.
#
#   scripts/build-qt-windows.sh          build when the cache lacks it; print the prefix
#   scripts/build-qt-windows.sh --print  print the prefix the cache would hold (no build)
#
# Debian ships no Qt for mingw-w64 and nothing else may be downloaded, so the
# source comes from Debian's archive: `apt-get source` through a private apt
# configuration that adds the deb-src entries of the machine's own sources
# (the machine's apt configuration is never changed).
#
# The cache lives outside the clone (PLANOGRAM_CACHE, default
# ~/.cache/planogram) in a folder keyed by the Qt source version, this
# script's hash and the cross compiler's version, so every later run and
# every clone on the machine reuses it. The build tree (2.6 GB) is removed
# after the install.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

mingw=x86_64-w64-mingw32
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
[ -n "$qt_version" ] || { echo "qt6-base-dev is not installed: run scripts/setup.sh ci" >&2; exit 1; }
compiler_version=$($mingw-g++-posix -dumpfullversion 2>/dev/null || true)
[ -n "$compiler_version" ] || { echo "$mingw-g++-posix is not installed: run scripts/setup.sh ci" >&2; exit 1; }

script_hash=$(sha256sum <"$0" | cut -c1-12)
key="qtbase-${qt_version//[^A-Za-z0-9.+-]/_}-mingw${compiler_version}-${script_hash}"
cache=${PLANOGRAM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/planogram}
prefix="$cache/qt-windows/$key"

if [ "${1:-}" = "--print" ]; then echo "$prefix"; exit 0; fi
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

mkdir -p "$cache/qt-windows"
# One build at a time per machine; a second caller waits and then reuses it.
exec 9>"$cache/qt-windows/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

work="$cache/qt-windows/.work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work"
log="$work/build.log"
echo "Building Qt $qt_version for Windows into $prefix (log: $log)" >&2
started=$(date +%s)

# --- the source, through a private apt configuration -----------------------
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
: >"$apt_dir/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
Debug::NoLocking "true";
APT::Sandbox::User "$(id -un)";
EOF
export APT_CONFIG="$apt_dir/apt.conf"
apt-get update -qq >>"$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
(cd "$work" && apt-get source -qq --download-only "qt6-base=$qt_version") >>"$log" 2>&1 \
  || { tail -20 "$log" >&2; exit 1; }
unset APT_CONFIG
dsc=$(ls "$work"/qt6-base_*.dsc)
dpkg-source -x "$dsc" "$work/src" >>"$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
rm -f "$work"/qt6-base_*

# --- configure and build ------------------------------------------------------
# What the program uses: Core, Gui, Widgets, Test; the windows, offscreen and
# minimal platform plugins, the windowsvista style. Qt's DLLs and the
# program share the compiler's runtime DLLs, which ship beside them.
# Pitfalls: -no-direct2d leaves the windows plugin unlinkable (only direct2d1_1
# goes off); Debian's tarball has no wintab, so tablet events are off.
# The host Qt's CMake packages (moc, rcc, uic come from there) sit in Debian's
# multiarch folder, not in the <host path>/lib/cmake that Qt looks in by default.
host_info=$(dpkg -L qt6-base-dev | grep -m1 '/cmake/Qt6HostInfo/Qt6HostInfoConfig.cmake$')
host_cmake_dir=$(dirname "$(dirname "$host_info")")
mkdir -p "$work/build"
cd "$work/build"
"$work/src/configure" \
  -prefix "$prefix" \
  -release -shared -opensource -confirm-license \
  -xplatform win32-g++ -qt-host-path /usr \
  -nomake examples -nomake tests -nomake benchmarks \
  -no-opengl -no-dbus -no-vulkan -no-icu -no-openssl \
  -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-xml \
  -no-feature-concurrent -no-feature-direct2d1_1 -no-feature-tabletevent \
  -no-feature-testlib_selfcover \
  -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -qt-freetype -no-libjpeg \
  -- -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64-x86_64.cmake" \
     -DCMAKE_CROSSCOMPILING_EMULATOR="" \
     -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
  >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
configured=$(date +%s)
cmake --build . --parallel "$(nproc)" >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
cmake --install . >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
built=$(date +%s)

cd "$cache/qt-windows"
{
  echo "Qt source: qt6-base $qt_version (Debian)"
  echo "Compiler: $mingw-g++-posix $compiler_version"
  echo "Configure: $((configured - started)) s; build and install: $((built - configured)) s on $(nproc) cores"
} >"$prefix/BUILDINFO"
touch "$prefix/.complete"
rm -rf "$work"
# Older builds of this cache are of no further use.
for old in "$cache"/qt-windows/qtbase-*; do
  [ "$old" = "$prefix" ] || rm -rf "$old"
done
cat "$prefix/BUILDINFO" >&2
echo "$prefix"
