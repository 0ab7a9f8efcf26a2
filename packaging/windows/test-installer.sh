#!/usr/bin/env bash
# The installer under wine, as a shop would use it:
#   test-installer.sh <planogram-setup.exe> <scratch folder>
# In a wine prefix of its own, with nothing of the build on the DLL path (so
# the installed folder must carry every DLL the program needs): a silent
# install; the program started through its desktop shortcut, on a virtual
# display, must start in Documents\Планограмма, write its log there and, asked
# to close as Windows asks a window to close, write settings.ini there; a
# silent uninstall then removes the program and its shortcuts and leaves
# that folder with the user's files.
set -euo pipefail
setup=$1
scratch=$2

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset WINEPATH
# Wine reads command lines in the locale's character set: UTF-8 for the
# Cyrillic names.
export LC_ALL=C.UTF-8

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }
# wait_for <seconds> <command...>: true as soon as the command is; a loaded
# machine may take long to start a wine program, so the bounds are generous.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}
logged() { grep -q "$1" "$work/processing.log" 2>/dev/null; }
closed() { logged "Close program" && [ -f "$work/settings.ini" ]; }

cleanup() {
  "$wineserver" -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

rm -rf "$scratch"
mkdir -p "$scratch"

# A display of our own: the program runs on Windows' own platform here.
exec 5>"$scratch/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 30 test -s "$scratch/display" || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
export DISPLAY=":$(head -1 "$scratch/display")"

step "new prefix"
"$wine" wineboot --init >"$scratch/wine.log" 2>&1 || fail "wineboot"
"$wineserver" -w

drive_c="$WINEPREFIX/drive_c"
user=$(id -un)
# A new prefix links the user's Desktop, Documents and the like to the Unix
# home folder: real folders instead, so nothing lands outside the prefix.
for link in "$drive_c/users/$user"/*; do
  if [ -L "$link" ]; then rm "$link"; mkdir "$link"; fi
done
program_dir="$drive_c/Program Files/Planogram"
documents="$drive_c/users/$user/Documents"
[ -d "$documents" ] || documents="$drive_c/users/$user/My Documents"
work="$documents/Планограмма"
desktop="$drive_c/users/$user/Desktop"
start_menu="$drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"

step "silent install"
"$wine" "$setup" /S >>"$scratch/wine.log" 2>&1 || fail "the installer failed"
"$wineserver" -w
for f in planogram.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll \
         libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll uninstall.exe; do
  [ -f "$program_dir/$f" ] || fail "not installed: $f"
done
[ -f "$desktop/Планограмма.lnk" ] || fail "no desktop shortcut"
[ -f "$start_menu/Планограмма.lnk" ] || fail "no Start-menu shortcut"
[ -d "$work" ] || fail "no working folder $work"

step "start through the desktop shortcut"
"$wine" start "C:\\users\\$user\\Desktop\\Планограмма.lnk" >>"$scratch/wine.log" 2>&1 || fail "start: $(tail -3 "$scratch/wine.log")"
wait_for 120 logged "Open program" \
  || fail "the program wrote no log in its working folder: $(ls -la "$work"; tail -5 "$scratch/wine.log")"
[ ! -e "$program_dir/processing.log" ] || fail "a log was written into Program Files"

step "close as Windows closes a window"
# The log opens while the window is made, before it shows: until the window
# is there, taskkill finds nothing to ask, so it asks again.
ask_to_close() {
  closed && return 0
  "$wine" taskkill /im planogram.exe >>"$scratch/wine.log" 2>&1 || true
  wait_for 3 closed
}
wait_for 120 ask_to_close || fail "the program did not close: $(cat "$work/processing.log"; tail -5 "$scratch/wine.log")"
grep -q "^\[Open\]" "$work/settings.ini" || fail "settings.ini lacks [Open]: $(cat "$work/settings.ini")"
"$wineserver" -w

step "silent uninstall"
echo "; the user's own line" >>"$work/settings.ini"
# _?= runs the uninstaller in place, so it ends only when it is done.
"$wine" "$program_dir/uninstall.exe" /S "_?=C:\\Program Files\\Planogram" >>"$scratch/wine.log" 2>&1 \
  || fail "the uninstaller failed"
"$wineserver" -w
rm -f "$program_dir/uninstall.exe"   # with _?= the uninstaller cannot remove itself
rmdir "$program_dir" 2>/dev/null || true
[ ! -e "$program_dir" ] || fail "left behind: $(find "$program_dir")"
[ ! -e "$desktop/Планограмма.lnk" ] || fail "desktop shortcut left"
[ ! -e "$start_menu/Планограмма.lnk" ] || fail "Start-menu shortcut left"
grep -q "the user's own line" "$work/settings.ini" || fail "the user's settings were removed"
[ -f "$work/processing.log" ] || fail "the user's log was removed"
echo "installer: install, start, close and uninstall all as expected"
