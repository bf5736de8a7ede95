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
  # Headless: a message box kovra.exe shows returns at once, as if answered at once, instead
  # of waiting for a click (use_virtual_screen gives it a screen to stay up on).
  unset DISPLAY WAYLAND_DISPLAY
  trap wine_test_cleanup EXIT
  wine64 wineboot -i >/dev/null 2>&1
}

# Gives the Wine programs started from here on a screen (Xvfb, ended with the test), on which a
# message box stays up until it is answered or taken down; `xdotool` finds windows on it. The
# Wine server is ended first: its desktop takes the screen it finds when it starts.
use_virtual_screen() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  screen=$!
  for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
  done
  [[ -s $work/display ]] || fail "no virtual screen"
  export DISPLAY=:$(cat "$work/display")
}

# At the end, passed or failed: the page held, the Wine server, the screen and the folder go.
wine_test_cleanup() {
  [[ -z ${holder:-} ]] || kill "$holder" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  [[ -z ${screen:-} ]] || kill "$screen" 2>/dev/null || true
  rm -rf "$work"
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

# The start addresses the stand-in browsers were given, one a line: Edge's --app= and the
# default browser's bare address.
start_addresses() { sed -n 's/^\(--app=\)\?\(http:\/\/127\.0\.0\.1:\)/\2/p' "$work/edge-args.txt" 2>/dev/null; }

# Starts KOVRA_EXE in the background (its process id in `first`, its error output in
# $work/kovra.err) and waits until it has started the stand-in Edge or the stand-in default
# browser; `url` then holds the start address, `port` and `origin` the server's, and
# `auth` the header that carries the secret (as the page sends it).
start_kovra() {
  wine64 "$1" 2>"$work/kovra.err" &
  first=$!
  for _ in $(seq 300); do
    [[ -n $(start_addresses) ]] && break
    sleep 0.1
  done
  [[ -n $(start_addresses) ]] || fail "the browser was not started"
  url=$(start_addresses | head -n1)
  [[ $url =~ ^http://127\.0\.0\.1:([0-9]+)/#key=[0-9a-f]{64}$ ]] || fail "start address: $url"
  port=${BASH_REMATCH[1]}
  origin=http://127.0.0.1:$port
  auth="X-Kovra-Key: ${url##*key=}"
}

# The HTTP status of a request to the server.
status() { curl -s -o /dev/null -w '%{http_code}' "$@"; }

# Shows the page at `url` in Linux Chromium (hold-page.mjs) as a browser window would, and
# waits until it has been shown; its process id in `holder`.
hold_page() {
  local dir
  dir=$(dirname "${BASH_SOURCE[0]}")
  if [[ ! -d $dir/../page/node_modules ]]; then
    (cd "$dir/../page" && npm ci --no-audit --no-fund >/dev/null)
  fi
  : >"$work/holder.out"
  node "$dir/hold-page.mjs" "$url" >"$work/holder.out" 2>&1 &
  holder=$!
  page_shown 1
}

# Waits until the holder has said "shown" COUNT times.
page_shown() {
  for _ in $(seq 600); do
    (($(grep -c '^shown$' "$work/holder.out") >= $1)) && return
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.1
  done
  fail "the page was not shown: $(cat "$work/holder.out")"
}

# Closes the page hold_page showed.
close_page() {
  kill -TERM "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=
}

# Waits up to SECONDS for kovra.exe (`first`) to end, then checks its exit status is STATUS.
kovra_ends() {
  local seconds=$1 want=$2 rc=0
  for _ in $(seq $((seconds * 5))); do
    kill -0 "$first" 2>/dev/null || break
    sleep 0.2
  done
  ! kill -0 "$first" 2>/dev/null || fail "kovra.exe did not end within $seconds s"
  wait "$first" || rc=$?
  [[ $rc == "$want" ]] || fail "kovra.exe ended with $rc, not $want: $(cat "$work/kovra.err")"
}

# "Closes the window": the stand-in browser ends and the page with it; kovra.exe must end
# within a few seconds, with 0.
close_window_ends_kovra() {
  touch "$work/close"
  [[ -z ${holder:-} ]] || close_page
  kovra_ends 15 0
}
