#!/usr/bin/env bash
# Builds what the service needs (the service DLL, the stand-ins of the base
# libraries and of the driver I/O library, the host and the client) in
# build/win32, starts VykHost.exe under Wine, shows the service answering over
# its pipe (vykctl pid, then vykctl status) and keeps the host in the
# foreground until Ctrl+C (or `vykctl stop`). One line per step with its
# result; a step's own output is shown only when it fails. Arguments go to
# the host (see README).
set -euo pipefail
cd "$(dirname "$0")/.."

output=$(mktemp)
trap 'rm -f "$output"' EXIT

# step WORDS COMMAND...: runs COMMAND quietly and says how it went.
step() {
  local words=$1
  shift
  printf 'run: %s ... ' "$words"
  if "$@" >"$output" 2>&1; then
    if grep -q 'warning:' "$output"; then
      echo "done, with warnings:"
      grep -A3 'warning:' "$output"
    else
      echo "done"
    fi
  else
    echo "FAILED:"
    cat "$output"
    exit 1
  fi
}

configure() {
  [ -f build/win32/build.ninja ] ||
    cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
}

step "install what is missing (scripts/setup.sh)" scripts/setup.sh
step "configure build/win32" configure
step "build the service, the stand-ins, VykHost.exe and vykctl.exe" \
  ninja -C build/win32 VykNfDrvCtrlSvc VykBase VykBaseWin32 Hollin VykNfDrvCtrlIO VykHost vykctl
cd build/win32
step "prepare the Wine prefix" ./wine-run.sh cmd /c exit

echo "run: starting bin/VykHost.exe $*"
./wine-run.sh bin/VykHost.exe "$@" &
host=$!
# wine-run.sh passes SIGTERM on to the host as Ctrl+C: a clean Stop.
trap 'kill -TERM $host 2>/dev/null || true; wait $host 2>/dev/null || true; rm -f "$output"' \
  INT TERM

# The host is up once the pipe answers. The line is printed whole once the
# wait is over, after the host's own start lines.
answered=no
for _ in $(seq 1 100); do
  if ./wine-run.sh bin/vykctl.exe --timeout 500 pid >/dev/null 2>&1; then
    answered=yes
    break
  fi
  if ! kill -0 $host 2>/dev/null; then
    echo "run: waiting for the service to answer ... FAILED: the host ended"
    wait $host || exit $?
    exit 1
  fi
  sleep 0.2
done
echo "run: waiting for the service to answer ... $([ $answered = yes ] && echo done || echo 'FAILED: no answer yet; see the host'"'"'s lines')"
echo "run: vykctl pid"
./wine-run.sh bin/vykctl.exe pid || true
echo "run: vykctl status"
./wine-run.sh bin/vykctl.exe status || true
echo "run: the host runs; Ctrl+C here or 'vykctl stop' from another terminal stops it"
wait $host
