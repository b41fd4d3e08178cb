#!/usr/bin/env bash
# Installs what is needed, builds both configurations and runs every test:
# the native tests (with the sanitizers, and a bounded run of each fuzz
# target) and the Windows tests under Wine, then once more under Wine's heap
# checking (label heap); then the release package, built as
# scripts/package.sh builds it and checked file by file.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh all
PIPESTATUS_NATIVE=0
PIPESTATUS_WIN32=0

echo "== native tests (AddressSanitizer, UndefinedBehaviorSanitizer) =="
# The full allocation failure sweeps (label full_sweep; natively hours, under
# Wine minutes) are run on their own (README).
(cd build/native && ctest --output-on-failure -j "$(nproc)" -LE full_sweep) || PIPESTATUS_NATIVE=$?

echo "== Windows tests under Wine =="
export WINEPREFIX="$PWD/build/win32/wineprefix"
(cd build/win32 && ./wine-run.sh cmd /c exit >/dev/null 2>&1 || true)
WINEPREFIX="$WINEPREFIX" wineserver -p 2>/dev/null || true
(cd build/win32 && ctest --output-on-failure -j 4 -LE 'heap|full_sweep') || PIPESTATUS_WIN32=$?
WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
echo "== Windows tests under Wine's heap checking =="
# They run in a prefix of their own, whose processes check their heaps
# (wine-run.sh, tests/heap_check).
heap_prefix="$PWD/build/win32/wineprefix-heap"
(cd build/win32 && VYK_WINE_HEAP_CHECK=1 ./wine-run.sh cmd /c exit >/dev/null 2>&1 || true)
WINEPREFIX="$heap_prefix" wineserver -p 2>/dev/null || true
(cd build/win32 && ctest --output-on-failure -j 4 -L heap) || PIPESTATUS_WIN32=$?
WINEPREFIX="$heap_prefix" wineserver -k 2>/dev/null || true

echo "== release package =="
PACKAGE_STATUS=0
version="$(sed -n 's/^#define VYK_VERSION_TEXT "\(.*\)"$/\1/p' build/win32/generated/version/vyk_version.h)"
{ scripts/package.sh && tests/service_wine/check_package.sh dist "$version"; } || PACKAGE_STATUS=$?

if ((PIPESTATUS_NATIVE || PIPESTATUS_WIN32 || PACKAGE_STATUS)); then
  echo "tests failed (native: $PIPESTATUS_NATIVE, Windows: $PIPESTATUS_WIN32, package: $PACKAGE_STATUS)"
  exit 1
fi
echo "all tests passed"
