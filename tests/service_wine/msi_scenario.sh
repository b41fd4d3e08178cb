#!/usr/bin/env bash
# The release package's MSI under Wine, in a prefix of its own: msiexec /i
# installs the files under Program Files, registers and starts the service
# that vykctl then talks to; msiexec /x stops and deletes the service and
# removes the files, and leaves the data folder (state, dslog.dat, log).
#
#   msi_scenario.sh PACKAGE_DIR WORK_DIR PROBE_EXE
set -euo pipefail
source "$(dirname "$0")/private_prefix.sh"
# The prefix as a user makes it: wineboot -i, wineserver -p.
start_scenario "$@" as-a-user
cp "$package"/VykNfDrvCtrl-*-win32.msi "$work/package.msi"
msi="Z:$(sed 's|/|\\|g' <<<"$work/package.msi")"
program="$WINEPREFIX/drive_c/Program Files/Vyk"
data="$WINEPREFIX/drive_c/ProgramData/Vyk/VykNfDrvCtrl"
vykctl='C:\Program Files\Vyk\VykNfDrvCtrl\vykctl.exe'

echo "== msiexec /i right after wineboot -i: if it fails, it leaves nothing"
status=0
out="$(win msiexec /i "$msi" /qn 2>&1)" || status=$?
if ((status != 0)); then
  # Wine's exit code is cut to 8 bits: 1627 is 91.
  ((status == 1627 % 256)) || fail "msiexec /i: exit $status: $out"
  [ ! -e "$program" ] || fail "a failed install left under Program Files: $(find "$program")"
  echo "failed as the README's Wine notes say (1627); restarting the server as they say"
  restart_wine_server
  expect_match "$(win "$probe" exists)" "^missing \(error 1060\)" "service after a failed install"
  out="$(win msiexec /i "$msi" /qn 2>&1)" || fail "msiexec /i after the server's restart: exit $?: $out"
fi

echo "== msiexec /i /qn: silent, and the service runs from Program Files and answers"
[[ -z "$out" ]] || fail "msiexec /i /qn printed: $out"
status="$(wait_for_state 4)"
expect_match "$status" "^state=4 " "service after msiexec /i"
pid="$(sed -n 's/.* pid=\([0-9]*\) .*/\1/p' <<<"$status")"
expect_match "$(win "$vykctl" pid)" "^service process id: $pid" "vykctl pid"
config="$(win "$probe" config)"
expect_match "$config" '^binary="C:\\Program Files\\Vyk\\VykNfDrvCtrl\\VykHost.exe" service$' "command line"
expect_match "$config" '^start=2$' "automatic start"
[ -f "$program/VykNfDrvCtrl/VykNfDrvCtrlSvc.dll" ] || fail "no DLL under Program Files"
[ -d "$data" ] || fail "no data folder $data"

echo "== msiexec /x: no service, no process, no files; the data folder stays"
out="$(win msiexec /x "$msi" /qn 2>&1)" || fail "msiexec /x: exit $?: $out"
[[ -z "$out" ]] || fail "msiexec /x /qn printed: $out"
expect_match "$(win "$probe" exists)" "^missing \(error 1060\)" "service after msiexec /x"
expect_match "$(win "$probe" processes VykHost.exe)" "^processes=0$" "processes"
[ ! -e "$program" ] || fail "left under Program Files: $(find "$program")"
[ -f "$data/VykHost.log" ] || fail "the service's log went with the package"
# What the installer's custom actions did is in the service's log.
expect_match "$(cat "$data/VykHost.log")" "VykHost registered the service VykNfDrvCtrl|VykHost updated the registered service VykNfDrvCtrl" "install in the log"
expect_match "$(cat "$data/VykHost.log")" "VykHost the service VykNfDrvCtrl is not registered \(any more\): nothing to delete" "removal in the log"
echo "the MSI installs, runs and uninstalls"
