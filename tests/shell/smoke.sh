#!/usr/bin/env bash
# Smoke test of the real window: under a virtual display and a session bus of its own, the
# program opens one 900x660 window titled "Kovra" in the middle of the screen, its page loads
# and answers from the back end, a second start hands over and ends with 0 leaving one window,
# closing the window ends the program with 0, and the page's storage survives the restart.
#
# Usage: tests/shell/smoke.sh path/to/kovra
set -uo pipefail

source "$(dirname "$0")/lib.sh"
window_test "$0" "$@"

geometry_is() {
  local info
  info=$(xwininfo -id "$window")
  [[ $(awk '/Width:/ {print $2}' <<<"$info") == "$1" &&
    $(awk '/Height:/ {print $2}' <<<"$info") == "$2" &&
    $(awk '/Absolute upper-left X:/ {print $4}' <<<"$info") == "$3" &&
    $(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info") == "$4" ]]
}

title_is() { [[ $(xdotool getwindowname "$window") == "$1" ]]; }

second_start() {
  local started rc
  started=$(date +%s)
  timeout 10 "$program" >/dev/null 2>&1
  rc=$?
  [[ $rc -eq 0 && $(($(date +%s) - started)) -le 5 ]]
}

one_window() { [[ $(windows | wc -l) -eq 1 ]] && kill -0 "$first" 2>/dev/null; }

stored_tone_is() { [[ $("${probe[@]}" stored "$storage" kovra-tone) == "$1" ]]; }

start_program
check "the window maps" wait_window
check "titled Kovra" title_is Kovra
check "the logo is the window's icon" "${probe[@]}" icon "$window" "$(dirname "$0")/../../icons/32x32.rgba"
check "900 by 660, centred on a 1280 by 800 screen" geometry_is 900 660 190 70
check "the page loads and a command call is answered" page_answers
check "the tone button works" "${probe[@]}" press kovra "切换深浅色"
check "a second start ends with 0 within 5 seconds" second_start
check "one window and the first program still running" one_window
check "closing the window ends the program with 0" close_ends_with_zero

start_program
check "the window maps again" wait_window
check "the page loads again" page_answers
check "closing the window again ends with 0" close_ends_with_zero
# The page stores the tone it starts with: "light" means it read the stored one back.
check "the chosen tone survived the restart" stored_tone_is light

report
