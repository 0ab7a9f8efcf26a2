#!/usr/bin/env bash
# The installer under wine, as a shop's IT person would meet it:
#   test-installer.sh <planogram-setup.exe> <next version's setup.exe> <next version>
#                     <installer_probe.exe> <scratch folder>
# In a wine prefix of its own, with nothing of the build on the DLL path (so
# the installed folder must carry every DLL the program needs), on a virtual
# display:
#  - on Windows 7 the installer refuses, silent or with its box;
#  - a silent install for all users: the program, its shortcuts in the common
#    Start menu and desktop, its entry in the programs list;
#  - the program started through a shortcut works in the user's
#    Documents\Планограмма, which it makes, and holds its running mark;
#  - while it runs, an update is refused (silent: exit code 3; with pages: the
#    box, Cancel) and changes nothing; the mark alone refuses it too, and so
#    does the program's file held as Windows holds a running program's;
#  - with pages, Retry while it runs asks again; closed, Retry updates: the
#    next version's files replace every file, one it no longer ships is gone,
#    the user's folder stays as it was;
#  - the older version does not replace the newer (silent: exit code 4; with
#    pages: the box, No);
#  - while the program runs the uninstaller refuses (silent in place: exit
#    code 3; NSIS's own silent form; with pages: the box, Cancel) and changes
#    nothing; closed, it removes the program, its shortcuts and its entry,
#    and leaves the user's folder.
set -euo pipefail
setup=$1
next_setup=$2
next_version=$3
probe=$4
scratch=$5

. "$(dirname "$0")/wine-test-prelude.sh"
# run <expected exit code> <program> <arguments...>: runs it to its end.
run() {
  local expected=$1 rc=0; shift
  "$wine" "$@" >>"$scratch/wine.log" 2>&1 || rc=$?
  [ "$rc" -eq "$expected" ] || fail "$(basename "$1") $2 ended with $rc, not $expected: $(tail -3 "$scratch/wine.log")"
}
# answered <pid> <expected exit code> <box text> <button>...: presses the
# buttons of the boxes that the program <pid> shows, in turn, and checks how
# it ends.
answered() {
  local pid=$1 expected=$2 text=$3 rc=0; shift 3
  for button in "$@"; do
    probe answer "$text" "$button" 60 >>"$scratch/boxes.log" || fail "no box with «$text»: $(tail -3 "$scratch/wine.log")"
  done
  wait "$pid" || rc=$?
  [ "$rc" -eq "$expected" ] || fail "ended with $rc after the box «$text», not $expected"
}
logged() { grep -q "$1" "$work/processing.log" 2>/dev/null; }
opened() { local n; n=$(grep -c "Open program" "$work/processing.log" 2>/dev/null) || true; [ "${n:-0}" -ge "$1" ]; }
marked() { probe mark; }
unmarked() { ! probe mark; }

# Everything the installer and uninstaller may change, to compare before
# and after a refusal.
snapshot() {
  (cd "$drive_c/Program Files" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
  ls "$public_desktop" "$common_start_menu" 2>&1 || true
  probe registry "$uninstall_key" 2>&1 || true
}
unchanged() {
  snapshot >"$scratch/after" 2>&1
  diff "$scratch/before" "$scratch/after" >&2 || fail "$1 changed the installation"
}

start_program() {  # <shortcut> <how many starts logged after it>
  "$wine" start "$1" >>"$scratch/wine.log" 2>&1 || fail "start: $(tail -3 "$scratch/wine.log")"
  wait_for 120 opened "$2" \
    || fail "the program wrote no log in $work: $(ls -la "$documents"; tail -5 "$scratch/wine.log")"
  wait_for 30 marked || fail "the running program holds no mark"
}
# Closed as Windows asks a window to close. The log opens while the window
# is made, before it shows: until the window is there, taskkill finds
# nothing to ask, so it asks again.
close_program() {
  ask_to_close() {
    unmarked && return 0
    "$wine" taskkill /im planogram.exe >>"$scratch/wine.log" 2>&1 || true
    wait_for 3 unmarked
  }
  wait_for 120 ask_to_close || fail "the program did not close: $(tail -5 "$scratch/wine.log")"
}

cleanup() {
  [ -n "${holder_pid:-}" ] && kill "$holder_pid" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

rm -rf "$scratch"
mkdir -p "$scratch"

# A display of our own: the program and the installer's boxes run on
# Windows' own platform here.
start_display

step "new prefix"
new_prefix

drive_c="$WINEPREFIX/drive_c"
user=$(id -un)
# A new prefix links the user's Desktop, Documents and the like to the Unix
# home folder: real folders instead, so nothing lands outside the prefix.
for link in "$drive_c/users/$user"/* "$drive_c/users/Public"/*; do
  if [ -L "$link" ]; then rm "$link"; mkdir "$link"; fi
done
program_dir="$drive_c/Program Files/Planogram"
program_win='C:\Program Files\Planogram'
documents="$drive_c/users/$user/Documents"
work="$documents/Планограмма"
public_desktop="$drive_c/users/Public/Desktop"
common_start_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
desktop_link='C:\users\Public\Desktop\Планограмма.lnk'
start_menu_link='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Планограмма.lnk'
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Planogram'

step "Windows 7: refused"
"$wine" winecfg -v win7 >>"$scratch/wine.log" 2>&1 || fail "winecfg -v win7"
snapshot >"$scratch/before" 2>&1
run 5 "$setup" /S
"$wine" "$setup" >>"$scratch/wine.log" 2>&1 &
answered $! 5 "Windows 10" 1
unchanged "the installer on Windows 7"
[ ! -e "$program_dir" ] || fail "installed on Windows 7"
"$wine" winecfg -v win10 >>"$scratch/wine.log" 2>&1 || fail "winecfg -v win10"

step "silent install for all users"
run 0 "$setup" /S
for f in planogram.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll \
         libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll uninstall.exe; do
  [ -f "$program_dir/$f" ] || fail "not installed: $f"
done
for link in "$desktop_link" "$start_menu_link"; do
  shortcut=$(probe shortcut "$link") || fail "no shortcut $link"
  [ "$shortcut" = "$program_win\\planogram.exe|$program_win|$program_win\\planogram.exe,0" ] \
    || fail "shortcut $link: $shortcut"
done
[ ! -e "$drive_c/users/$user/Desktop/Планограмма.lnk" ] || fail "a shortcut for the installing user only"
entry=$(probe registry "$uninstall_key") || fail "no entry in the programs list"
for value in "DisplayName=Планограмма" "DisplayIcon=$program_win\\planogram.exe,0" \
             "InstallLocation=$program_win" "QuietUninstallString=\"$program_win\\uninstall.exe\" /S"; do
  grep -qxF -- "$value" <<<"$entry" || fail "the entry lacks $value: $entry"
done
grep -qE '^Publisher=.+' <<<"$entry" || fail "no publisher: $entry"
installed_version=$(sed -n 's/^DisplayVersion=//p' <<<"$entry")
[ -n "$installed_version" ] && [ "$installed_version" != "$next_version" ] || fail "version: $entry"
[ ! -e "$work" ] || fail "the installer made a user's folder"

step "start through the desktop shortcut"
start_program "$desktop_link" 1
[ ! -e "$program_dir/processing.log" ] || fail "a log was written into Program Files"

step "update while the program runs: refused"
snapshot >"$scratch/before" 2>&1
run 3 "$next_setup" /S
"$wine" "$next_setup" >>"$scratch/wine.log" 2>&1 &
answered $! 3 "запущена" 2
unchanged "an update while the program runs"

step "close; the running mark alone refuses an update"
close_program
grep -q "^\[Open\]" "$work/settings.ini" || fail "settings.ini lacks [Open]: $(cat "$work/settings.ini")"
"$wine" "$probe" hold-mark 120 >"$scratch/holder.log" 2>&1 &
holder_pid=$!
wait_for 30 grep -q holding "$scratch/holder.log" || fail "the mark holder did not start"
run 3 "$next_setup" /S
kill "$holder_pid"
wait "$holder_pid" 2>/dev/null || true
holder_pid=
wait_for 30 unmarked || fail "the mark stayed"
unchanged "an update while only the mark is held"

step "a program without the mark (the versions before it) is found by its file"
"$wine" "$probe" hold-file "$program_win\\planogram.exe" 120 >"$scratch/holder.log" 2>&1 &
holder_pid=$!
wait_for 30 grep -q holding "$scratch/holder.log" || fail "the file holder did not start"
run 3 "$next_setup" /S
kill "$holder_pid"
wait "$holder_pid" 2>/dev/null || true
holder_pid=
unchanged "an update while the program's file is held"

step "update with pages: Retry while it runs asks again; closed, Retry updates"
echo "; the user's own line" >>"$work/settings.ini"
echo "the user's workbook" >"$work/Склад 01.01.2026.xls"
(cd "$work" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$scratch/user-files"
start_program "$start_menu_link" 2
"$wine" "$next_setup" >>"$scratch/wine.log" 2>&1 &
update_pid=$!
probe answer "запущена" 4 60 >>"$scratch/boxes.log" || fail "no box while the program runs"
probe answer "запущена" 4 60 >>"$scratch/boxes.log" || fail "Retry while it runs did not ask again"
close_program
probe answer "запущена" 4 60 >>"$scratch/boxes.log" || fail "no box after Retry"
probe press "Планограмма" 1 120 >>"$scratch/boxes.log" || fail "the update did not finish: $(tail -3 "$scratch/wine.log")"
rc=0; wait "$update_pid" || rc=$?
[ "$rc" -eq 0 ] || fail "the update ended with $rc"
next_package=$(dirname "$next_setup")/next/planogram
(cd "$next_package" && find . -type f | sort) >"$scratch/shipped"
(cd "$program_dir" && find . -type f ! -name uninstall.exe | sort) >"$scratch/installed"
diff "$scratch/shipped" "$scratch/installed" >&2 || fail "the update left other files than the next version's"
while IFS= read -r f; do
  cmp -s "$next_package/$f" "$program_dir/$f" || fail "not replaced: $f"
done <"$scratch/shipped"
[ ! -e "$program_dir/styles" ] || fail "the folder of a file the next version dropped stayed"
probe registry "$uninstall_key" | grep -qxF "DisplayVersion=$next_version" || fail "the entry names another version"
(cd "$work" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$scratch/user-files-after"
# The program wrote its log and settings once more when it was closed; the
# user's line and workbook are still there.
grep -q "the user's own line" "$work/settings.ini" || fail "the user's settings were replaced"
grep -F "Склад" "$scratch/user-files" | cmp -s - <(grep -F "Склад" "$scratch/user-files-after") \
  || fail "the user's workbook changed"

step "the older version does not replace the newer"
snapshot >"$scratch/before" 2>&1
run 4 "$setup" /S
"$wine" "$setup" >>"$scratch/wine.log" 2>&1 &
answered $! 4 "более новая" 7
unchanged "the older version's installer"

step "uninstall while the program runs: refused"
start_program "$desktop_link" 3
snapshot >"$scratch/before" 2>&1
# _?= runs the uninstaller in place, so it ends when it is done and its
# exit code is the uninstall's.
in_place="\"$program_win\\uninstall.exe\" /S _?=$program_win"
run 3 "$probe" run "$in_place"
"$wine" "$probe" run "${in_place/ \/S/}" >>"$scratch/wine.log" 2>&1 &
answered $! 3 "запущена" 2
# NSIS's own silent form hands the work to a copy of itself and returns at
# once: wait for that copy to end.
run 0 "$program_dir/uninstall.exe" /S
copy_running() { "$wine" tasklist 2>/dev/null | grep -qi '^Au_'; }
wait_for 60 eval '! copy_running' || fail "the uninstaller's copy did not end"
unchanged "an uninstall while the program runs"

step "close; silent uninstall"
close_program
run 0 "$probe" run "$in_place"
rm -f "$program_dir/uninstall.exe"   # in place the uninstaller cannot remove itself
rmdir "$program_dir" 2>/dev/null || true
[ ! -e "$program_dir" ] || fail "left behind: $(find "$program_dir")"
[ ! -e "$public_desktop/Планограмма.lnk" ] || fail "desktop shortcut left"
[ ! -e "$common_start_menu/Планограмма.lnk" ] || fail "Start-menu shortcut left"
! probe registry "$uninstall_key" >/dev/null 2>&1 || fail "the entry in the programs list stayed"
grep -q "the user's own line" "$work/settings.ini" || fail "the user's settings were removed"
[ -f "$work/processing.log" ] || fail "the user's log was removed"
[ -f "$work/Склад 01.01.2026.xls" ] || fail "the user's workbook was removed"
echo "installer: Windows 7 refused; install, start, update and uninstall refused while running;" \
     "update with Retry; no downgrade; uninstall; all as expected in $SECONDS s"
