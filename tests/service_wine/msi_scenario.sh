#!/usr/bin/env bash
# The release package's MSI under Wine, in a prefix of its own: msiexec /i
# installs the files under Program Files, registers and starts the service
# that vykctl then talks to; msiexec /x stops and deletes the service and
# removes the files, and leaves the data folder (state, dslog.dat, log).
#
#   msi_scenario.sh PACKAGE_DIR WORK_DIR PROBE_EXE
set -euo pipefail
source "$(dirname "$0")/private_prefix.sh"
start_scenario "$@"
cp "$package"/VykNfDrvCtrl-*-win32.msi "$work/package.msi"
msi="Z:$(sed 's|/|\\|g' <<<"$work/package.msi")"
program="$WINEPREFIX/drive_c/Program Files/Vyk"
data="$WINEPREFIX/drive_c/ProgramData/Vyk/VykNfDrvCtrl"
vykctl='C:\Program Files\Vyk\VykNfDrvCtrl\vykctl.exe'

echo "== msiexec /i: the service runs from Program Files and answers"
out="$(win msiexec /i "$msi" /qn)" || fail "msiexec /i: exit $?: $out"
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
out="$(win msiexec /x "$msi" /qn)" || fail "msiexec /x: exit $?: $out"
expect_match "$(win "$probe" exists)" "^missing \(error 1060\)" "service after msiexec /x"
expect_match "$(win "$probe" processes VykHost.exe)" "^processes=0$" "processes"
[ ! -e "$program" ] || fail "left under Program Files: $(find "$program")"
[ -f "$data/VykHost.log" ] || fail "the service's log went with the package"
echo "the MSI installs, runs and uninstalls"
