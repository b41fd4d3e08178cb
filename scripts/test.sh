#!/usr/bin/env bash
# Installs what is needed, builds both configurations and runs every test:
# the native tests (with the sanitizers, and a bounded run of each fuzz
# target) and the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh all
PIPESTATUS_NATIVE=0
PIPESTATUS_WIN32=0

echo "== native tests (AddressSanitizer, UndefinedBehaviorSanitizer) =="
(cd build/native && ctest --output-on-failure -j "$(nproc)") || PIPESTATUS_NATIVE=$?

echo "== Windows tests under Wine =="
export WINEPREFIX="$PWD/build/win32/wineprefix"
(cd build/win32 && ./wine-run.sh cmd /c exit >/dev/null 2>&1 || true)
WINEPREFIX="$WINEPREFIX" wineserver -p 2>/dev/null || true
(cd build/win32 && ctest --output-on-failure -j 4) || PIPESTATUS_WIN32=$?
WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true

if ((PIPESTATUS_NATIVE || PIPESTATUS_WIN32)); then
  echo "tests failed (native: $PIPESTATUS_NATIVE, Windows: $PIPESTATUS_WIN32)"
  exit 1
fi
echo "all tests passed"
