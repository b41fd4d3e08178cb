#!/usr/bin/env bash
# Prints the notices of the third-party code that the shipped binaries
# contain, from the licence files of the packages the build compiled in:
# rapidjson (headers, in every program that reads or writes JSON), the
# mingw-w64 runtime and its winpthreads (linked in statically), and GCC's
# runtime libraries (linked in statically, under the runtime exception).
set -euo pipefail

section() {
  printf '\n==============================================================================\n'
  printf '%s\n' "$1"
  printf '==============================================================================\n\n'
  cat "$2"
}

cat <<'TEXT'
Third-party code in VykNfDrvCtrl

The binaries of this package contain code of the following projects. Their
licences and notices follow, as their packages carry them.

- rapidjson 1.1.0 (MIT licence): JSON parsing and writing.
- mingw-w64 runtime and winpthreads (ZPL 2.1, MIT and others listed below):
  the C runtime start-up code and the POSIX threads library, linked in.
- GCC runtime libraries libgcc and libstdc++ (GPL 3 with the GCC Runtime
  Library Exception 3.1, which lets them be linked into any program without
  further obligation), linked in.
TEXT
section "rapidjson" /usr/share/doc/rapidjson-dev/copyright
section "mingw-w64 runtime and winpthreads" /usr/share/doc/mingw-w64-i686-dev/copyright
