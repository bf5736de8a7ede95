# Shared by the Windows window and installer tests (sourced, not run): a Wine prefix of their
# own in a temporary folder, and kovra.exe started there with the stand-in msedge.exe.
#
# After `wine_test_setup NAME`, `work` holds the temporary folder (removed at exit, with the
# Wine server ended) and `fail` ends the test with a message.

wine_test_setup() {
  test_name=$1
  work=$(mktemp -d)
  # Debian's wine64 keeps its programs in /usr/lib/wine unless the wine package links them.
  PATH=$PATH:/usr/lib/wine
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  wine64 wineboot -i >/dev/null 2>&1
}

fail() {
  echo "$test_name: $*" >&2
  exit 1
}

# A Linux path as Wine's drive Z: names it.
wine_path() { printf 'Z:%s' "${1//\//\\}"; }

# Registers STAND_IN (the stand-in msedge.exe) as Edge under App Paths; it records its
# arguments into $work/edge-args.txt and ends once $work/close exists. The program's data goes
# to $work/home.
use_stand_in_edge() {
  cp "$1" "$work/msedge.exe"
  edge=$(wine_path "$work/msedge.exe")
  wine64 reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe' \
    /ve /d "$edge" /f >/dev/null
  mkdir -p "$work/home"
  export KOVRA_HOME
  KOVRA_HOME=$(wine_path "$work/home")
  export KOVRA_STAND_IN_RECORD KOVRA_STAND_IN_CLOSE
  KOVRA_STAND_IN_RECORD=$(wine_path "$work/edge-args.txt")
  KOVRA_STAND_IN_CLOSE=$(wine_path "$work/close")
}

# Starts KOVRA_EXE in the background (its process id in `first`) and waits until it has started
# the stand-in Edge; `url` then holds the start address, `port` and `origin` the server's, and
# `auth` the header that carries the secret (as the page sends it).
start_kovra() {
  wine64 "$1" &
  first=$!
  for _ in $(seq 300); do
    [[ -s $work/edge-args.txt ]] && break
    sleep 0.1
  done
  [[ -s $work/edge-args.txt ]] || fail "the browser was not started"
  url=$(sed -n 's/^--app=//p' "$work/edge-args.txt")
  [[ $url =~ ^http://127\.0\.0\.1:([0-9]+)/#key=[0-9a-f]{64}$ ]] || fail "start address: $url"
  port=${BASH_REMATCH[1]}
  origin=http://127.0.0.1:$port
  auth="X-Kovra-Key: ${url##*key=}"
}

# The HTTP status of a request to the server.
status() { curl -s -o /dev/null -w '%{http_code}' "$@"; }

# "Closes the window": the stand-in browser ends, and kovra.exe must end with it, with 0.
close_window_ends_kovra() {
  touch "$work/close"
  for _ in $(seq 150); do
    kill -0 "$first" 2>/dev/null || break
    sleep 0.2
  done
  ! kill -0 "$first" 2>/dev/null || fail "kovra.exe did not end with its browser"
  wait "$first" || fail "kovra.exe ended with $?"
}
