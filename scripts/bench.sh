#!/usr/bin/env bash
# Builds and runs every benchmark and prints one table: each workload of the
# service against the floor measured in the same run on this machine.
#
#   scripts/bench.sh [repetitions]
#
# The in-process rule and logging benchmarks run natively, optimised and
# without sanitizers (build/bench-native); the pipe benchmarks run under Wine
# (build/win32). Figures only: nothing here fails because a machine is slow.
set -euo pipefail
# Build output is filtered to its messages; only the filter's finding nothing
# is absorbed, so that a failed build fails the script.
cd "$(dirname "$0")/.."

reps="${1:-15}"
rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT

scripts/setup.sh
[ -f build/bench-native/build.ninja ] ||
  cmake -S . -B build/bench-native -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DVYK_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG -g" >/dev/null
ninja -C build/bench-native rule_set_bench log_bench | { grep -v '^\[' || true; }
scripts/build.sh win32

run() {
  echo "== $* =="
  "$@" | tee -a "$rows"
}

run build/bench-native/bin/rule_set_bench "$reps"
run build/bench-native/bin/log_bench "$reps"
if [ -x build/win32/bin/pipe_bench.exe ]; then
  export WINEPREFIX="$PWD/build/win32/wineprefix"
  (cd build/win32 && ./wine-run.sh cmd /c exit >/dev/null 2>&1 || true)
  wineserver -p 2>/dev/null || true
  (cd build/win32 && run ./wine-run.sh bin/pipe_bench.exe "$reps") ||
    echo "pipe_bench did not finish: its rows so far are in the table"
  wineserver -k 2>/dev/null || true
fi

echo
echo "nproc: $(nproc)"
awk -F'\t' '
  BEGIN { printf "%-44s %-8s %14s %14s %8s %10s %s\n", "workload", "unit", "service", "floor", "ratio", "target", "met?" }
  $1 == "ROW" {
    printf "%-44s %-8s %14.3f %14.3f %8.3f %10s %s\n", $2, $3, $4, $7, $10, $11, $12
    printf "%-44s %-8s %14s %14s\n", "", "p10-p90", sprintf("%.3f-%.3f", $5, $6), sprintf("%.3f-%.3f", $8, $9)
  }' "$rows"

echo
echo "what each floor holds:"
awk -F'\t' '$1 == "FLOOR" { printf "  %s: %s\n", $2, $3 }' "$rows"

echo
echo "cost as the work grows (in process, the same requests for smaller sets):"
awk -F'\t' '
  BEGIN { printf "%6s %8s %12s %10s %9s %12s %10s %9s\n", "rules", "entries", "request B", "in ms", "in ns/B", "answer B", "out ms", "out ns/B" }
  $1 == "SCALE" { printf "%6s %8s %12s %10s %9s %12s %10s %9s\n", $2, $3, $4, $5, $6, $7, $8, $9 }
  $1 == "FIT" { fit[$2] = sprintf("%s ns per byte + %s us fixed, r^2 %s", $3, $4, $5) }
  END { print "line fitted to time against bytes: in " fit["in"] "; out " fit["out"] }' "$rows"
grep -E "at once: [0-9]+ whole" "$rows" || true
