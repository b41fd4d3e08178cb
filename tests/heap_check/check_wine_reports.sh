#!/usr/bin/env bash
# Whether this Wine still makes the heap reports of its own that keep tests
# out of the heap-checked run (README.md): runs each probe of code without a
# fault a number of times under heap_checked.sh and counts the runs with a
# heap report. Exits 0 when no run had one: the tests that README.md names
# can then come back into the label (run each of them a few times too).
#
#   tests/heap_check/check_wine_reports.sh [BUILD_DIR [RUNS]]
set -uo pipefail
# Untraced, the reports come more often (README.md).
export VYK_WINEDEBUG="${VYK_WINEDEBUG:-err+all}"
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build/win32}" && pwd)"
runs="${2:-10}"
wine --version
reported_any=0
for probe in free_race_probe "free_race_probe resize" pipe_heap_probe; do
  read -r program how <<<"$probe"
  reported=0
  for ((run = 1; run <= runs; run++)); do
    output="$("$here/heap_checked.sh" "$build/wine-run.sh" "$build/bin/$program.exe" $how 2>&1)"
    if grep -q 'err:heap' <<<"$output"; then
      reported=$((reported + 1))
      ((reported > 1)) || grep -m1 'err:heap' <<<"$output"
    fi
  done
  echo "$probe: a heap report in $reported of $runs runs"
  ((reported == 0)) || reported_any=1
done
exit "$reported_any"
