#!/usr/bin/env bash
# Smoke test of the real window: under a virtual display and a session bus of its own, the
# program opens one 900x660 window titled "Kovra" in the middle of the screen, its page loads
# and answers from the back end, a second start hands over and ends with 0 leaving one window,
# closing the window ends the program with 0, and the page's storage survives the restart.
#
# Usage: tests/shell/smoke.sh path/to/kovra
set -uo pipefail

program=$(realpath "${1:?usage: smoke.sh path/to/kovra}")
here=$(dirname "$(realpath "$0")")

if [[ -z "${KOVRA_SMOKE_INNER:-}" ]]; then
  export KOVRA_SMOKE_INNER=1
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$program" 2>&1 |
    grep --line-buffered -v -e '^dbus-daemon' -e 'SpiRegistry daemon'
  exit "${PIPESTATUS[0]}"
fi

probe=("/usr/bin/python3" "$here/probe.py")
home=$(mktemp -d)
# The web view's helper processes may still be finishing their writes when the script ends.
trap 'sleep 1; rm -rf "$home" 2>/dev/null || true' EXIT
# Nothing of the real machine: the program's home, the web view's folders and GLib's all
# point into the temporary folder.
export HOME="$home" KOVRA_HOME="$home" XDG_DATA_HOME="$home/.local/share" \
  XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
unset CODEX_HOME CLAUDE_CONFIG_DIR
storage="$home/AppData/Local/com.kovra.connect/webview/localstorage/kovra_app_0.localstorage"

passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok - $name"
    passed=$((passed + 1))
  else
    echo "not ok - $name"
    failed=$((failed + 1))
  fi
}

windows() { xdotool search --onlyvisible --name '^Kovra$' 2>/dev/null; }

wait_window() {
  for _ in $(seq 1 120); do
    window=$(windows | head -n1)
    [[ -n "$window" ]] && return 0
    sleep 0.25
  done
  return 1
}

geometry_is() {
  local info
  info=$(xwininfo -id "$window")
  [[ $(awk '/Width:/ {print $2}' <<<"$info") == "$1" &&
    $(awk '/Height:/ {print $2}' <<<"$info") == "$2" &&
    $(awk '/Absolute upper-left X:/ {print $4}' <<<"$info") == "$3" &&
    $(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info") == "$4" ]]
}

title_is() { [[ $(xdotool getwindowname "$window") == "$1" ]]; }

# The fix-record list gets its first row only from the answer of the command the home view
# sends when it is shown: seeing it proves page, command channel and back end all work.
page_answers() { "${probe[@]}" wait-item kovra "还没有做过一键修复。" 40; }

second_start() {
  local started rc
  started=$(date +%s)
  timeout 10 "$program" >/dev/null 2>&1
  rc=$?
  [[ $rc -eq 0 && $(($(date +%s) - started)) -le 5 ]]
}

one_window() { [[ $(windows | wc -l) -eq 1 ]] && kill -0 "$first" 2>/dev/null; }

close_ends_with_zero() {
  "${probe[@]}" close "$window" || return 1
  local rc
  for _ in $(seq 1 80); do
    if ! kill -0 "$first" 2>/dev/null; then
      wait "$first"
      rc=$?
      return $((rc != 0))
    fi
    sleep 0.25
  done
  kill "$first"
  return 1
}

stored_tone_is() { [[ $("${probe[@]}" stored "$storage" kovra-tone) == "$1" ]]; }

"$program" >/dev/null 2>&1 &
first=$!
check "the window maps" wait_window
check "titled Kovra" title_is Kovra
check "the logo is the window's icon" "${probe[@]}" icon "$window" "$(dirname "$0")/../../icons/32x32.rgba"
check "900 by 660, centred on a 1280 by 800 screen" geometry_is 900 660 190 70
check "the page loads and a command call is answered" page_answers
check "the tone button works" "${probe[@]}" press kovra "切换深浅色"
check "a second start ends with 0 within 5 seconds" second_start
check "one window and the first program still running" one_window
check "closing the window ends the program with 0" close_ends_with_zero

"$program" >/dev/null 2>&1 &
first=$!
check "the window maps again" wait_window
check "the page loads again" page_answers
check "closing the window again ends with 0" close_ends_with_zero
# The page stores the tone it starts with: "light" means it read the stored one back.
check "the chosen tone survived the restart" stored_tone_is light

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
