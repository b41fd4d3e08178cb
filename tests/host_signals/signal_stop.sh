#!/bin/sh
# signal_stop.sh BUILD_DIR SIGNAL: starts VykHost.exe through wine-run.sh,
# waits until the service runs, sends SIGNAL to the launcher and checks that
# the host stopped the service and logged its stop line.
set -u
build=$1
signal=$2
work=$(mktemp -d "$build/host_signal.XXXXXX")
trap 'rm -rf "$work"' EXIT
log="$work/host.log"
winlog="Z:$(echo "$log" | tr / '\\\\')"

"$build/wine-run.sh" "$build/bin/VykHost.exe" --memory-state --log-file "$winlog" \
  --run-seconds 600 >"$work/host.out" 2>&1 &
host=$!
# Polls without a time limit of its own: CTest's time-out (below the run
# time given) ends a run that does not start or does not stop.
until grep -q "running" "$work/host.out" 2>/dev/null; do
  kill -0 "$host" 2>/dev/null || { cat "$work/host.out"; echo "the host ended early"; exit 1; }
  sleep 0.2
done
kill "-$signal" "$host"
wait "$host"
status=$?
cat "$work/host.out"
grep -q "Stop: 0x00000000" "$work/host.out" || { echo "no clean Stop after SIG$signal"; exit 1; }
grep -q "\[VykHost\] VykHost stop, process id" "$log" || { echo "no stop line in the log"; exit 1; }
[ "$status" -eq 0 ] || { echo "exit code $status after SIG$signal"; exit 1; }
echo "stopped cleanly on SIG$signal"
