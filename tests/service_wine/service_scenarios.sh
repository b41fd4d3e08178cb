#!/usr/bin/env bash
# The host as a Windows service under Wine's service control manager, in a
# prefix of its own, installed from the package's zip as an administrator
# would: install, run, answer, keep its rules across a restart, stop
# cleanly, fail visibly, uninstall without a trace.
#
#   service_scenarios.sh PACKAGE_DIR WORK_DIR PROBE_EXE
set -euo pipefail
source "$(dirname "$0")/private_prefix.sh"
start_scenario "$@"
folder="$WINEPREFIX/drive_c/Program Files/Vyk"
mkdir -p "$folder"
# As the README says: the zip unpacked into Program Files\Vyk holds the
# program folder VykNfDrvCtrl.
unzip -q "$package"/VykNfDrvCtrl-*-win32.zip -d "$folder"
installed="$folder/VykNfDrvCtrl"
[ -f "$installed/VykHost.exe" ] || fail "the zip unpacked into $folder holds no VykNfDrvCtrl\VykHost.exe"
data="$WINEPREFIX/drive_c/ProgramData/Vyk/VykNfDrvCtrl"
host='C:\Program Files\Vyk\VykNfDrvCtrl\VykHost.exe'
vykctl='C:\Program Files\Vyk\VykNfDrvCtrl\vykctl.exe'
rules='C:\Program Files\Vyk\VykNfDrvCtrl\examples\fw_rules.json'

echo "== the programs tell the package's version"
zip_name="$(basename "$package"/VykNfDrvCtrl-*-win32.zip)"
version="${zip_name#VykNfDrvCtrl-}"
version="${version%-win32.zip}"
expect_match "$(win "$host" --version)" "^VykHost $version\$" "VykHost --version"
expect_match "$(win "$vykctl" --version)" "^vykctl $version\$" "vykctl --version"

echo "== install: registered as the service, automatic start, LocalSystem"
out="$(win "$host" install)" || fail "install: exit $?: $out"
expect_match "$out" "registered the service VykNfDrvCtrl \(automatic start, LocalSystem\): \"C:\\\\Program Files\\\\Vyk\\\\VykNfDrvCtrl\\\\VykHost.exe\" service" "install"
expect_match "$out" "recovery: restart after 5 s, 30 s and 60 s" "recovery settings"
config="$(win "$probe" config)"
expect_match "$config" '^type=16$' "own process"
expect_match "$config" '^start=2$' "automatic start"
expect_match "$config" '^account=LocalSystem$' "account"
expect_match "$config" '^binary="C:\\Program Files\\Vyk\\VykNfDrvCtrl\\VykHost.exe" service$' "command line"
expect_match "$config" '^description=Controls the network filter driver' "description"
[ -d "$data" ] || fail "install made no data folder $data"
# Wine takes the recovery settings without keeping them and refuses the SID
# type; what it keeps is checked, what it answers is reported.
echo "$config" | grep -E '^(recovery|sid)' || true

echo "== install from another folder re-points the service, and says so"
mkdir -p "$work/elsewhere"
cp "$installed"/*.exe "$installed"/*.dll "$work/elsewhere/"
out="$(win "$work/elsewhere/VykHost.exe" install)" || fail "install elsewhere: exit $?: $out"
expect_match "$out" "warning: the service was registered as \"C:\\\\Program Files\\\\Vyk\\\\VykNfDrvCtrl\\\\VykHost.exe\" service; it now runs this VykHost.exe instead" "install elsewhere"
out="$(win "$host" install)" || fail "install again: exit $?: $out"
expect_match "$out" "warning: the service was registered as .*elsewhere" "install back"
out="$(win "$host" install)" || fail "install a third time: exit $?: $out"
! grep -q "warning: the service was registered" <<<"$out" || fail "same path warned: $out"
rm -rf "$work/elsewhere"

echo "== start: RUNNING, and vykctl talks to the service's own process"
out="$(win "$host" start)" || fail "start: exit $?: $out"
expect_match "$(win sc query VykNfDrvCtrl)" "STATE +: 4 +RUNNING" "sc query after start"
pid="$(win "$probe" status | sed -n 's/.* pid=\([0-9]*\) .*/\1/p')"
expect_match "$out" "is running, process id $pid\$" "start"
expect_match "$(win "$vykctl" pid)" "^service process id: $pid" "vykctl pid"
expect_match "$(win "$vykctl" log)" "VykHost start, process id $pid, version" "vykctl log"
status=0
out="$(win "$vykctl" stop 2>&1)" || status=$?
[ "$status" -eq 2 ] || fail "vykctl stop of the service: exit $status: $out"
expect_match "$out" "runs as the Windows service VykNfDrvCtrl: stop it with \"VykHost.exe stop\" or \"sc stop VykNfDrvCtrl\"" "vykctl stop"

echo "== the rules survive a stop and a start through the service control manager"
win "$vykctl" set-rules fw.module "$rules" >/dev/null || true
before="$(win "$vykctl" --compact get-rules fw.module)" || fail "get-rules: $before"
expect_match "$before" '"Rules":\[\{' "rules set"
win sc stop VykNfDrvCtrl >/dev/null
expect_match "$(wait_for_state 1)" "^state=1 .* win32=0 " "sc stop"
win sc start VykNfDrvCtrl >/dev/null
expect_match "$(wait_for_state 4)" "^state=4 " "sc start"
after="$(win "$vykctl" --compact get-rules fw.module)" || fail "get-rules after restart: $after"
[[ "$(tail -n +2 <<<"$after")" == "$(tail -n +2 <<<"$before")" ]] ||
  fail "rules changed across the restart: $before // $after"
[ -f "$data/VykNfDrvCtrlIO.state" ] || fail "no driver state in $data"

echo "== stop: STOPPED, and a clean Stop in the service's log"
pid="$(win "$probe" status | sed -n 's/.* pid=\([0-9]*\) .*/\1/p')"
out="$(win "$host" stop)" || fail "stop: exit $?: $out"
expect_match "$out" "the service VykNfDrvCtrl stopped" "stop"
query="$(win sc query VykNfDrvCtrl)"
expect_match "$query" "STATE +: 1 +STOPPED" "sc query after stop"
expect_match "$query" "WIN32_EXIT_CODE +: 0 " "exit code after stop"
expect_match "$(tail -n 1 "$data/VykHost.log")" \
  "\[VykHost\] VykHost stop, process id $pid, Stop 0x00000000 \(S_OK" "log after stop"
out="$(win "$vykctl" --timeout 500 log --lines 1 2>&1)" || fail "vykctl log, service stopped: $out"
expect_match "$out" "VykHost stop, process id $pid" "vykctl log with the service stopped"
expect_match "$out" "this is C:\\\\ProgramData\\\\Vyk\\\\VykNfDrvCtrl\\\\VykHost.log" "the service's log found"

echo "== a failed Start: STOPPED with its HRESULT as the service-specific exit code"
mv "$installed/VykNfDrvCtrlIO.dll" "$work/"
status=0
out="$(win "$host" start)" || status=$?
mv "$work/VykNfDrvCtrlIO.dll" "$installed/"
[ "$status" -eq 2 ] || fail "start without the driver I/O library: exit $status: $out"
expect_match "$out" "stopped again: Start: 0x80004005" "failed start"
expect_match "$out" "the service's log says why:" "failed start's reason"
expect_match "$out" "load nf io sdk error:126" "failed start gives the service's reason"
query="$(win sc query VykNfDrvCtrl)"
expect_match "$query" "STATE +: 1 +STOPPED" "sc query after a failed start"
expect_match "$query" "WIN32_EXIT_CODE +: 1066 " "service-specific error"
expect_match "$query" "SERVICE_EXIT_CODE +: [0-9]+ +\(0x80004005\)" "HRESULT"

echo "== automatic start: the service runs once the system (Wine's server) comes up again"
wineserver -k
wineserver -w
wineserver -p
expect_match "$(wait_for_state 4)" "^state=4 " "automatic start"

echo "== uninstall a running service: no service, no process, no program folder trace"
out="$(win "$host" uninstall)" || fail "uninstall: exit $?: $out"
expect_match "$out" "deleted the service VykNfDrvCtrl" "uninstall"
expect_match "$(win "$probe" exists)" "^missing \(error 1060\)" "service after uninstall"
expect_match "$(win "$probe" processes VykHost.exe)" "^processes=0$" "processes"
[ ! -e "$installed/logs" ] || fail "the module's log folder stayed: $(ls "$installed/logs")"
out="$(win "$host" uninstall)" || fail "a second uninstall: exit $?: $out"
expect_match "$out" "the service VykNfDrvCtrl is not registered \(any more\): nothing to delete" "second uninstall"
echo "all service scenarios passed"
