#!/usr/bin/env bash
# Builds the Windows configuration, starts VykHost.exe under Wine with the
# service and the stand-ins, shows the service answering over its pipe
# (vykctl pid, then vykctl status), and keeps the host in the foreground
# until Ctrl+C. Arguments go to the host (see README).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh win32
cd build/win32
./wine-run.sh cmd /c exit >/dev/null 2>&1 || true  # creates the Wine prefix once

./wine-run.sh bin/VykHost.exe "$@" &
host=$!
trap 'kill -INT $host 2>/dev/null || true; wait $host 2>/dev/null || true' INT TERM

# The host is up once the pipe answers; ask it who it is.
for _ in $(seq 1 50); do
  answer=$(./wine-run.sh bin/vykctl.exe pid 2>/dev/null || true)
  [[ "$answer" == *"process id"* ]] && break
  kill -0 $host 2>/dev/null || { wait $host; exit $?; }
  sleep 0.2
done
echo "--- the service answers:"
./wine-run.sh bin/vykctl.exe pid || true
./wine-run.sh bin/vykctl.exe status || true
echo "--- host running; Ctrl+C stops it"
wait $host
