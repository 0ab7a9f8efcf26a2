#!/usr/bin/env bash
# The installed program on the sample shop's real workbooks, under wine:
#   test-installed-books.sh <planogram-setup.exe> <installer_probe.exe> <com_test_server.exe>
#                           <the build's DLL folder, Windows form> <the window driver's plugin folder>
#                           <native build> <source tree> <shop folder> <scratch folder>
# In a wine prefix of its own, on a virtual display:
#  - planogram-setup.exe /S installs the program for all users, as a shop's IT
#    person does; "Excel.Application" is the test server whose objects
#    LibreOffice answers on the host (tests/bridge), in this prefix only; the
#    regional settings are Russian (dd.MM.yyyy, decimal comma); a file type's
#    "open" stands for the user's spreadsheet program and notes what the shell
#    is handed;
#  - the sample shop (made on the host, <shop folder>/linux) is in the user's
#    Documents\Планограмма, where the installed program works;
#  - started through the desktop shortcut, the program's four operation
#    buttons are clicked (WindowDriver.cpp): no box, each result goes to the
#    shell by its Windows name, and the results equal the Linux program's
#    (<shop folder>/linux-out) cell by cell;
#  - started again: with one stock table read-only and the other held by
#    another program and locked by a user's office, the warehouse report is
#    written and equals the Linux program's, the inputs untouched; a result
#    with Excel's owner file beside it, and one held by another program, are
#    refused with the box that says so, their bytes kept, the shell handed
#    nothing; so is a result that a user's office has locked.
set -euo pipefail
setup=$1
probe=$2
server=$3
dll_path=$4
plugins=$5
native=$6
source=$7
shop=$8
scratch=$9

. "$(dirname "$0")/../../packaging/windows/wine-test-prelude.sh"
windows_name() { local p="Z:$1"; echo "${p//\//\\}"; }
run() {
  local rc=0
  "$wine" "$@" >>"$scratch/wine.log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || fail "$(basename "$1") $2 ended with $rc: $(tail -3 "$scratch/wine.log")"
}
reg_add() { run reg add "$@" /f; }
checksums() { (cd "$work" && find . -type f ! -name processing.log ! -name settings.ini -print0 | sort -z | xargs -0 sha256sum); }

[ -d "$shop/linux" ] && [ -d "$shop/linux-out" ] || fail "no sample shop in $shop (the hostshop fixture makes it)"
[ -x "$native/tests/bridge/planogram_bridge_host" ] || fail "no bridge host in $native (scripts/test-windows.sh builds it)"

cleanup() {
  for pid in ${holders:-}; do kill "$pid" 2>/dev/null || true; done
  "$wineserver" -k 2>/dev/null || true
  [ -n "${host_pid:-}" ] && kill "$host_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

rm -rf "$scratch"
mkdir -p "$scratch/results"

start_display

step "new prefix"
new_prefix
# A new prefix says Windows 7, which the installer refuses.
"$wine" winecfg -v win10 >>"$scratch/wine.log" 2>&1 || fail "winecfg -v win10"
drive_c="$WINEPREFIX/drive_c"
user=$(id -un)
for link in "$drive_c/users/$user"/* "$drive_c/users/Public"/*; do
  if [ -L "$link" ]; then rm "$link"; mkdir "$link"; fi
done
work="$drive_c/users/$user/Documents/Планограмма"
work_win="C:\\users\\$user\\Documents\\Планограмма"
desktop_link='C:\users\Public\Desktop\Планограмма.lnk'

step "install; Excel is the server on real workbooks; Russian regional settings; the shell's recorder"
run "$setup" /S
WINEPATH="$dll_path" run "$server" /RegServer
WINEPATH="$dll_path" run "$server" /RegServerAsExcelOnHost
"$native/tests/bridge/planogram_bridge_host" --prefix "$WINEPREFIX" --connection-file "$scratch/host" \
  --idle-seconds 120 </dev/null >"$scratch/host.log" 2>&1 &
host_pid=$!
wait_for 30 test -s "$scratch/host" || fail "the bridge host did not start: $(cat "$scratch/host.log")"
WINEPATH="$dll_path" "$wine" "$server" /ResidentOnHost "$(windows_name "$scratch/server-ready")" \
  "$(windows_name "$scratch/host")" </dev/null >>"$scratch/host.log" 2>&1 &
wait_for 60 test -e "$scratch/server-ready" || fail "the test server did not start: $(cat "$scratch/host.log")"
reg_add 'HKCU\Control Panel\International' /v sShortDate /d dd.MM.yyyy
reg_add 'HKCU\Control Panel\International' /v sDecimal /d ,
reg_add 'HKCU\Control Panel\International' /v sThousand /d $'\u00a0'
reg_add 'HKLM\Software\Classes\.xlsx' /ve /d Planogram.TestResult
reg_add 'HKLM\Software\Classes\Planogram.TestResult\shell\open\command' /ve \
  /d "\"$(windows_name "$probe")\" record \"$(windows_name "$scratch/shell.log")\" \"%1\""
touch "$scratch/shell.log"

step "the sample shop in Documents\\Планограмма"
/usr/bin/python3 "$source/tests/com/host_shop.py" windows "$shop/linux" "$work" "$work_win" >>"$scratch/wine.log" 2>&1 \
  || fail "copying the shop: $(tail -3 "$scratch/wine.log")"

# start_with <steps>: the program through the desktop shortcut, the window
# driven through the steps; returns once the program has ended.
start_with() {
  local steps="$scratch/steps-$1" report="$scratch/report-$1"
  cat >"$steps"
  : >"$report"
  WINEQT_PLUGIN_PATH="$(windows_name "$plugins")" WINEQT_QPA_GENERIC_PLUGINS=planogram_window_driver \
    PLANOGRAM_TEST_DRIVE="$(windows_name "$steps")" PLANOGRAM_TEST_REPORT="$(windows_name "$report")" \
    "$wine" start "$desktop_link" >>"$scratch/wine.log" 2>&1 || fail "start: $(tail -3 "$scratch/wine.log")"
  wait_for 240 grep -qx end "$report" || fail "the window's steps did not end: $(cat "$report"; tail -5 "$work/processing.log")"
  wait_for 60 eval '! probe mark' || fail "the program did not end"
}
# reported <run> <expected report>: what the driver did and saw, exactly.
reported() { diff <(printf '%s\n' "${@:2}") "$scratch/report-$1" >&2 || fail "the window of run $1 differs"; }
shell_got() {
  diff <([ $# -eq 0 ] || printf '%s\n' "$@") "$scratch/shell.log" >&2 || fail "the shell got other files"
}
result() { sed -n "s/^$1=//p" "$work/settings.ini" | tr -d '\r'; }
planogram_out=$(result ResultPlanogram)
stock_out=$(result ResultSklad)
range_out=$(result ResultRange)
[ -n "$planogram_out" ] && [ -n "$stock_out" ] && [ -n "$range_out" ] || fail "settings.ini: $(cat "$work/settings.ini")"
host_file() { local p=${1#"$work_win"}; echo "$work${p//\\//}"; }
results_win=$(windows_name "$scratch/results")

step "the four operations through the installed program's window"
start_with all <<EOF
click Button3
copy E_result $results_win\\planogram-2-kept.xlsx
click Button5
copy E_result $results_win\\planogram-3-filled.xlsx
click Button6
copy E_resultList $results_win\\report-stock.xlsx
click Button12
copy E_resultRange $results_win\\report-range.xlsx
close
EOF
reported all "clicked Button3" "copied $planogram_out" "clicked Button5" "copied $planogram_out" \
  "clicked Button6" "copied $stock_out" "clicked Button12" "copied $range_out" end
shell_got "$planogram_out" "$planogram_out" "$stock_out" "$range_out"
step "compared with the Linux program's results"
/usr/bin/python3 "$source/tests/com/host_shop.py" compare "$shop/linux-out" "$scratch/results" \
  planogram-2-kept.xlsx planogram-3-filled.xlsx report-stock.xlsx report-range.xlsx \
  || fail "the installed program's results differ from the Linux program's"

step "held and read-only files"
stock_dir="$work/Склад"
mapfile -t stock_tables < <(cd "$stock_dir" && ls -- *.xlsx | sort -t. -k3,3n -k2,2n -k1,1n | tail -2)
[ "${#stock_tables[@]}" -eq 2 ] || fail "two stock tables expected: $(ls "$stock_dir")"
# The newer table read-only; the older one held shut by another program and
# locked by a user's office.
chmod a-w "$stock_dir/${stock_tables[1]}"
printf 'Кассир,kassa,SHOP-PC,26.12.2026 09:15,file:///C:/Users/kassa/AppData/Roaming/Office;' \
  >"$stock_dir/.~lock.${stock_tables[0]}#"
# Excel's owner file beside the range report; the planogram's result held
# shut, as an Excel that has it open holds it.
owner="$(dirname "$(host_file "$range_out")")/~\$$(basename "$(host_file "$range_out")")"
printf '\006Kassir%48s' '' >"$owner"
touch -d '2026-12-25 09:15:00' "$owner"
held=()
for file in "$stock_dir/${stock_tables[0]}" "$(host_file "$planogram_out")"; do
  held+=("$scratch/holder-${#held[@]}")
  : >"${held[-1]}"
  "$wine" "$probe" hold-file "$(windows_name "$file")" 300 >"${held[-1]}" 2>&1 &
  holders="${holders:-} $!"
done
for each in "${held[@]}"; do wait_for 30 grep -q holding "$each" || fail "a holder did not start: $(cat "$each")"; done
checksums >"$scratch/before"
: >"$scratch/shell.log"
start_with held <<EOF
click Button6
copy E_resultList $results_win\\report-stock-held-inputs.xlsx
click Button12
click Button3
close
EOF
box="Файл \"%s\" открыт в другой программе. Закройте его и повторите."
reported held "clicked Button6" "copied $stock_out" \
  "box $(printf "$box" "$range_out")\\nФайл занят пользователем Kassir с 25.12.2026 09:15." "clicked Button12" \
  "box $(printf "$box" "$planogram_out")" "clicked Button3" end
shell_got "$stock_out"
for line in "File \"$range_out\" is open in another program (locked by Kassir since 25.12.2026 09:15)" \
            "File \"$planogram_out\" is open in another program"; do
  grep -qF "$line" "$work/processing.log" || fail "the log lacks: $line"
done
checksums >"$scratch/after"
# Only the warehouse report was written; the inputs and the refused results
# are as they were, the other programs' locks still there.
diff <(grep -vF "./$(basename "$(host_file "$stock_out")")" "$scratch/before") \
     <(grep -vF "./$(basename "$(host_file "$stock_out")")" "$scratch/after") >&2 || fail "files changed"
[ -z "$(find "$stock_dir/${stock_tables[1]}" -perm /222)" ] || fail "the read-only table became writable"

step "a result locked by a user's office"
for pid in $holders; do kill "$pid" 2>/dev/null || true; done
holders=
planogram_host=$(host_file "$planogram_out")
printf 'Кассир,kassa,SHOP-PC,25.12.2026 10:30,file:///C:/Users/kassa/AppData/Roaming/Office;' \
  >"$(dirname "$planogram_host")/.~lock.$(basename "$planogram_host")#"
checksums >"$scratch/before"
: >"$scratch/shell.log"
start_with lock <<EOF
click Button3
close
EOF
reported lock "box $(printf "$box" "$planogram_out")\\nФайл занят пользователем Кассир с 25.12.2026 10:30." \
  "clicked Button3" end
shell_got
grep -qF "File \"$planogram_out\" is open in another program (locked by Кассир since 25.12.2026 10:30)" \
  "$work/processing.log" || fail "the log does not name the lock's holder"
checksums >"$scratch/after"
diff "$scratch/before" "$scratch/after" >&2 || fail "files changed under a user's lock"

cp "$scratch/results/report-stock-held-inputs.xlsx" "$scratch/results/report-stock.xlsx"
/usr/bin/python3 "$source/tests/com/host_shop.py" compare "$shop/linux-out" "$scratch/results" report-stock.xlsx \
  || fail "the report from held and read-only inputs differs from the Linux program's"
echo "installed program on real workbooks: four results as the Linux program's, held and read-only files" \
     "as expected, in $SECONDS s"
