#!/usr/bin/env bash
# Runs a Windows test program under Wine's heap checking, as Windows' heap
# free checking and Application Verifier's heap checks run a service: Wine
# fills every freed block and checks it on the heap's next operations, in
# the program and in every process it starts (the service host). Of Wine's
# own output only the error lines are kept (the heap channel also traces
# every call); the program's output passes as it is. Fails when the program
# fails or when Wine reports a heap error ("err:heap"); the program is ended
# at the first one, since Wine asserts after it and its debugger would keep
# the program until the test's time-out.
#
#   heap_checked.sh WINE_RUN PROGRAM [ARGUMENT...]
set -uo pipefail
run="$1"
shift
output="$(mktemp -u)"
mkfifo "$output"
trap 'rm -f "$output"' EXIT
VYK_WINEDEBUG="err+all,+heap" "$run" "$@" >"$output" 2>&1 &
program=$!
heap_error=0
while IFS= read -r line; do
  printf '%s\n' "$line"
  if [[ "$heap_error" == 0 && "$line" == *err:heap* ]]; then
    heap_error=1
    # wine-run.sh and the Wine process it started, by their ids.
    kill -KILL $(pgrep -P "$program") "$program" 2>/dev/null
  fi
done < <(grep --line-buffered -Ev '^[0-9a-f]{4}:(trace|warn|fixme):' "$output")
wait "$program"
status=$?
if ((heap_error)); then
  echo "heap_checked: Wine reported a heap error (err:heap above)"
  exit 1
fi
exit "$status"
