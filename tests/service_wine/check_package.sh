#!/usr/bin/env bash
# What scripts/package.sh wrote: a zip of exactly the shipping files, each
# binary stripped and linked to its debug file beside the zip, the notices
# of the third-party code inside, and an MSI of the same files and version.
#
#   check_package.sh PACKAGE_DIR VERSION
set -euo pipefail
package="$1"
version="$2"
source "$(dirname "$0")/private_prefix.sh"

name="VykNfDrvCtrl-$version"
zip="$package/$name-win32.zip"
msi="$package/$name-win32.msi"
debug="$package/$name-debug"
[ -f "$zip" ] || fail "no $zip"
[ -f "$msi" ] || fail "no $msi"

binaries="Hollin.dll
VykBase.dll
VykBase.win32.dll
VykHost.exe
VykNfDrvCtrlIO.dll
VykNfDrvCtrlSvc.dll
vykctl.exe"
expected="$(sort <<EOF2
$binaries
README.md
THIRD-PARTY-NOTICES.txt
docs/protocol.md
$(cd "$(dirname "$0")/../.." && ls examples/*.json)
EOF2
)"

echo "== the zip holds exactly the shipping files"
listed="$(unzip -Z1 "$zip" | grep -v '/$' | sed "s|^VykNfDrvCtrl/||" | sort)"
[[ "$listed" == "$expected" ]] || fail "zip contents differ: $(diff <(echo "$expected") <(echo "$listed") || true)"

echo "== each binary stripped, its debug information in a file of its own"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
while read -r binary; do
  sections="$(i686-w64-mingw32-objdump -h "$unpacked/VykNfDrvCtrl/$binary")"
  ! grep -q '\.debug_' <<<"$sections" || fail "$binary still carries debug sections"
  expect_match "$sections" '\.gnu_debuglink' "$binary's debug link"
  [ -f "$debug/$binary.debug" ] || fail "no $debug/$binary.debug"
  expect_match "$(i686-w64-mingw32-objdump -h "$debug/$binary.debug")" '\.debug_info' \
    "$binary.debug"
done <<<"$binaries"

echo "== the operator's README, not the developer's"
cmp -s "$unpacked/VykNfDrvCtrl/README.md" "$(dirname "$0")/../../packaging/README.md" ||
  fail "the zip's README.md is not packaging/README.md"

echo "== the notices of the third-party code"
notices="$(cat "$unpacked/VykNfDrvCtrl/THIRD-PARTY-NOTICES.txt")"
expect_match "$notices" "Copyright \(C\) 2011-2014 Milo Yip" "rapidjson's copyright"
expect_match "$notices" "Permission is hereby granted, free of charge" "rapidjson's licence"
expect_match "$notices" "winpthreads" "winpthreads"

echo "== the MSI: the same files, the project's version"
properties="$(msiinfo export "$msi" Property)"
expect_match "$properties" "^ProductVersion	$version" "MSI ProductVersion"
in_msi="$(msiinfo export "$msi" File | tail -n +4 | cut -f3 | sed 's/.*|//' | sort)"
[[ "$in_msi" == "$(sed 's|.*/||' <<<"$expected" | sort)" ]] ||
  fail "MSI files differ: $(diff <(sed 's|.*/||' <<<"$expected" | sort) <(echo "$in_msi") || true)"
expect_match "$(msiinfo export "$msi" ServiceInstall)" "	VykNfDrvCtrl	" "MSI service"
echo "the package is whole"
