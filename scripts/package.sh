#!/usr/bin/env bash
# Builds the optimised release and writes under dist/ (or --out DIR):
#   VykNfDrvCtrl-<version>-win32.zip   what ships, binaries stripped
#   VykNfDrvCtrl-<version>-win32.msi   the same files as a Windows Installer
#                                      package that registers and starts the
#                                      service
#   VykNfDrvCtrl-<version>-debug/      one <binary>.debug per binary, for
#                                      crash analysis (each stripped binary
#                                      names its file in a debug link)
#
#   scripts/package.sh [--out DIR] [--binaries DIR]
#
# --binaries packages the programs of an existing build's bin folder instead
# of building the release (the tests use it with the build they test).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

out="$root/dist"
binaries=""
while (($#)); do
  case "$1" in
    --out) out="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
    --binaries) binaries="$(cd "$2" && pwd)"; shift 2 ;;
    *) echo "usage: scripts/package.sh [--out DIR] [--binaries DIR]" >&2; exit 3 ;;
  esac
done

scripts/setup.sh
build="$root/build/release"
shipping_targets=(VykNfDrvCtrlSvc VykBase VykBaseWin32 Hollin VykNfDrvCtrlIO VykHost vykctl)
if [[ -z "$binaries" ]]; then
  [ -f "$build/build.ninja" ] ||
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG -g" \
          -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG -g" >/dev/null
  # Without the filter's own failure absorbed, a failed build would pass.
  { ninja -C "$build" "${shipping_targets[@]}" || exit 1; } | { grep -v '^\[' || true; }
  binaries="$build/bin"
else
  build="$(dirname "$binaries")"
fi
version="$(sed -n 's/^#define VYK_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/version/vyk_version.h")"
[[ -n "$version" ]] || { echo "package: no version in $build/generated" >&2; exit 1; }

name="VykNfDrvCtrl-$version"
# The zip's one folder is the program folder itself: unpacked into
# Program Files\Vyk it is the installed VykNfDrvCtrl.
stage="$out/stage/VykNfDrvCtrl"
debug="$out/$name-debug"
rm -rf "$out/stage" "$debug" "$out/$name-win32.zip" "$out/$name-win32.msi"
mkdir -p "$stage/examples" "$stage/docs" "$debug"

# The binaries that ship, as paths below the package's folder.
programs=(VykNfDrvCtrlSvc.dll VykBase.dll VykBase.win32.dll Hollin.dll VykNfDrvCtrlIO.dll
          VykHost.exe vykctl.exe)
for program in "${programs[@]}"; do
  i686-w64-mingw32-objcopy --only-keep-debug "$binaries/$program" "$debug/$program.debug"
  i686-w64-mingw32-objcopy --strip-all "$binaries/$program" "$stage/$program"
  # The link holds the file name only: a debugger looks for it beside the
  # binary or in its debug folder.
  (cd "$debug/$(dirname "$program")" &&
     i686-w64-mingw32-objcopy --add-gnu-debuglink="$(basename "$program").debug" "$stage/$program")
done
cp examples/*.json "$stage/examples/"
# The operator's README, not the developer's.
cp packaging/README.md "$stage/"
cp docs/protocol.md "$stage/docs/"
packaging/third_party_notices.sh >"$stage/THIRD-PARTY-NOTICES.txt"

(cd "$out/stage" && zip -q -X -r "$out/$name-win32.zip" VykNfDrvCtrl)
# The examples' File elements for the MSI, the first one the key path.
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Include>'
  keypath=' KeyPath="yes"'
  for example in "$stage"/examples/*.json; do
    file="$(basename "$example")"
    echo "  <File Id=\"example_$file\" Name=\"$file\" Source=\"\$(var.SourceDir)/examples/$file\"$keypath/>"
    keypath=""
  done
  echo '</Include>'
} >"$out/stage/examples.wxi"
# wixl takes the files' sources relative to the folder it runs in.
(cd "$stage" && wixl --arch x86 -D Version="$version" -D SourceDir=. -I "$out/stage" \
                     -o "$out/$name-win32.msi" "$root/packaging/VykNfDrvCtrl.wxs")
rm -rf "$out/stage"
echo "package: $out/$name-win32.zip, $out/$name-win32.msi, $debug/"
