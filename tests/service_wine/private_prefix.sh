# Sourced by the service and package scenarios and the package check: a
# Wine prefix of their own, its server kept up until the scenario ends, and
# the checks that end a scenario with the reason.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect_match TEXT PATTERN WHAT: TEXT holds the extended regular expression.
expect_match() {
  grep -Eq -- "$2" <<<"$1" || fail "$3: expected /$2/ in: $1"
}

# start_scenario PACKAGE_DIR WORK_DIR PROBE_EXE: sets package, work and
# probe, and makes the prefix under WORK_DIR.
start_scenario() {
  (($# == 3 || $# == 4)) || fail "usage: $0 PACKAGE_DIR WORK_DIR PROBE_EXE"
  package="$1"
  work="$2"
  probe="$3"
  start_private_prefix "$work" "${4:-}"
}

# start_private_prefix DIR [as-a-user]: the prefix as a user makes it
# (wineboot -i, then wineserver -p); without as-a-user, also the step that
# the README's Wine notes give before a service is installed.
start_private_prefix() {
  export WINEPREFIX="$1/prefix" HOME="$1/home" WINEARCH=win32 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  wineserver -k 2>/dev/null || true
  rm -rf "$1"
  mkdir -p "$WINEPREFIX" "$HOME"
  wineboot -i >/dev/null 2>&1
  # Made persistent, the server of wineboot stays (this fails when it has
  # ended already; a command then starts one).
  wineserver -p || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
  [[ "${2:-}" == as-a-user ]] || restart_wine_server
  # Crash reports go to the program's output, never to a dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
}

# The service control manager lives as long as the server: restart the
# server once the prefix is made and keep it up, so that exactly one
# manager serves every command of the scenario (for a few seconds after
# wineboot -i there are two, and each command may reach either).
restart_wine_server() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p
}

# The status line of the probe once the state is reached (or after 60 s).
wait_for_state() {
  local state="$1" line=""
  for _ in $(seq 1 300); do
    line="$(win "$probe" status)"
    [[ "$line" == "state=$state "* ]] && break
    sleep 0.2
  done
  echo "$line"
}

# A Windows program of the scenario, its output without the carriage
# returns of the console's text mode (the exit code stays the program's).
win() {
  wine "$@" | tr -d '\r'
}
