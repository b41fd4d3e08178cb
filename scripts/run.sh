#!/usr/bin/env bash
# Builds the Windows configuration and runs VykHost.exe under Wine in the
# foreground: the host loads the base library stand-ins and the service,
# starts it, and stops it on Ctrl+C. Arguments go to the host (see README).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh win32
cd build/win32
exec ./wine-run.sh bin/VykHost.exe "$@"
