#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine: mingw-w64
# (posix threads), 32-bit Wine, rapidjson, GoogleTest, clang with its
# sanitizer and fuzzer runtime, and for the release package wixl and msitools
# (the MSI), zip and unzip. Quick when everything is already there.
set -euo pipefail

packages=(cmake ninja-build clang g++-mingw-w64-i686-posix mingw-w64-i686-dev wine wine32:i386
          rapidjson-dev googletest libclang-rt-14-dev wixl msitools zip unzip)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
