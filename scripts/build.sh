#!/usr/bin/env bash
# Configures and builds both configurations: build/win32 (the product, the
# stand-ins, the tools and the Windows tests) and build/native (the
# platform-neutral code with the sanitizers, and the fuzz targets).
set -euo pipefail
# Build output is filtered to its messages; only the filter's finding nothing
# is absorbed, so that a failed build fails the script.
cd "$(dirname "$0")/.."

which="${1:-all}"
case "$which" in
  all | win32 | native) ;;
  *) echo "usage: scripts/build.sh [all|win32|native]" >&2; exit 3 ;;
esac
if [[ "$which" == all || "$which" == win32 ]]; then
  [ -f build/win32/build.ninja ] ||
    cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
  ninja -C build/win32 | { grep -v '^\[' || true; }
  test -f build/win32/bin/VykNfDrvCtrlSvc.dll
fi
if [[ "$which" == all || "$which" == native ]]; then
  [ -f build/native/build.ninja ] ||
    cmake -S . -B build/native -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  ninja -C build/native | { grep -v '^\[' || true; }
fi
