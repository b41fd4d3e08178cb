#!/usr/bin/env bash
# Runs a Windows test program under Wine's heap checking, as Windows' heap
# free checking and Application Verifier's heap checks run a service: in the
# heap-checked prefix of wine-run.sh (VYK_WINE_HEAP_CHECK=1) every process,
# the program and the service host it starts, fills every freed block and
# validates its whole heap on every heap call. The heap channel's trace of
# every call is on too (WINEDEBUG=err+all,+heap), unless VYK_WINEDEBUG says
# otherwise (err+all: the same checks, untraced): it costs little time, and
# under it Wine's own false report (README.md) comes less often. Of Wine's
# output only the error lines are kept; the program's output passes as it
# is. Fails when the program fails or when Wine reports a heap error
# ("err:heap"); at the first one the program and every process it started
# are ended at once (the heap stays broken, and a host left running would
# hold the output until the test's time-out).
#
#   heap_checked.sh WINE_RUN PROGRAM [ARGUMENT...]
set -uo pipefail
run="$1"
shift
output="$(mktemp -u)"
group_file="$(mktemp)"
mkfifo "$output"
trap 'rm -f "$output" "$group_file"' EXIT
VYK_WINE_HEAP_CHECK=1 VYK_WINEDEBUG="${VYK_WINEDEBUG:-err+all,+heap}" VYK_WINE_GROUP_FILE="$group_file" \
  "$run" "$@" >"$output" 2>&1 &
program=$!
exec 3< <(grep --line-buffered -Ev '^[0-9a-f]{4}:(trace|warn|fixme):' "$output")
filter=$!

# wine-run.sh starts the program in a session of its own, whose process group
# holds every process the program starts (the host, Wine's debugger), also
# once the program itself has ended, but not Wine's own services: that group
# and wine-run.sh. Process ids come round again soon on a busy machine, so
# only a process that still has this run's mark in its environment is ended.
end_program() {
  local group pid
  group="$(cat "$group_file")"
  for pid in $([ -z "$group" ] || pgrep -g "$group") "$program"; do
    if grep -qzxF "VYK_WINE_GROUP_FILE=$group_file" "/proc/$pid/environ" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null
    fi
  done
}

# Lines as they come, until the output ends, or the program has ended and
# nothing more came for a second: Wine's services, started anew by the
# program when none was running, keep its output open for as long as the
# prefix's server runs.
heap_error=0
ended=0
partial=""
while :; do
  IFS= read -r -t 1 -u 3 line
  got=$?
  if ((got == 0)); then
    line="$partial$line"
    partial=""
    printf '%s\n' "$line"
    if [[ "$line" == *err:heap* ]]; then
      heap_error=1
      end_program
    fi
    continue
  fi
  # A time-out keeps what came of a line; the end of the output, its last.
  partial+="$line"
  ((got > 128)) || break
  ((ended)) && break
  kill -0 "$program" 2>/dev/null || ended=1
done
[ -z "$partial" ] || printf '%s\n' "$partial"
kill "$filter" 2>/dev/null
# What the program started and left running would hold the output, and the
# service's pipe name, for the tests that follow.
end_program
exec 3<&-
wait "$program"
status=$?
if ((heap_error)); then
  echo "heap_checked: Wine reported a heap error (err:heap above)"
  exit 1
fi
exit "$status"
