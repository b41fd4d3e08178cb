#!/bin/sh
# output_released.sh BUILD_DIR: a program run through wine-run.sh starts a
# process that outlives it with its own output elsewhere; whoever reads
# wine-run.sh's output to its end must get the end when the program ends,
# not when that process does (Wine hands every process it starts the error
# stream of its starter).
set -u
build=$1
marker="vyk-output-released-$$"
# The child pings for about 40 s; its standard output goes to nul.
"$build/wine-run.sh" cmd /c "start /b ping -n 40 127.0.0.1 >nul & echo $marker" 2>&1 | cat >/dev/null
# The reader above has its end; the child must still be running now, else
# this proves nothing.
if pgrep -f "ping[.a-z]* -n 40 127.0.0.1" >/dev/null; then
  pkill -f "ping[.a-z]* -n 40 127.0.0.1"
  echo "the output ended with the program, while the process it started ran on"
  exit 0
fi
echo "the output ended only when the process the program started had ended"
exit 1
