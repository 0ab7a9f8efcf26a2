# Sourced by the scripts that test the installed program under wine (the
# installer's test and the installed program's test on real workbooks):
# the wine they run, a prefix of their own under "$scratch", and the helpers
# they share. Needs $scratch and $probe (installer_probe.exe) set.

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset WINEPATH
# Wine reads command lines in the locale's character set: UTF-8 for the
# Cyrillic names.
export LC_ALL=C.UTF-8

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $* ($SECONDS s)"; }
# wait_for <seconds> <command...>: true as soon as the command is; a loaded
# machine may take long to start a wine program, so the bounds are generous.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}
probe() { "$wine" "$probe" "$@" 2>>"$scratch/wine.log"; }
# start_display: an Xvfb display of the script's own in DISPLAY; the
# caller's cleanup ends $xvfb_pid.
start_display() {
  exec 5>"$scratch/display"
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 30 test -s "$scratch/display" || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
  export DISPLAY=":$(head -1 "$scratch/display")"
}
# new_prefix: the prefix made afresh, its server persistent from here on, so
# that each wine program then starts quickly.
new_prefix() {
  "$wine" wineboot --init >"$scratch/wine.log" 2>&1 || fail "wineboot"
  "$wineserver" -w
  "$wineserver" -p
}
