#!/usr/bin/env bash
# The real window when its page starts again while a command is still running: the page's
# process ends (as in a crash), the window loads the page again, and the answer that the old
# page was waiting for goes nowhere; the new page's own call, which carries the same call
# number, is settled by its own answer only. Also: the web view offers no browser menu (Back,
# Reload), while a text field keeps its editing menu.
#
# Usage: tests/shell/page_reload.sh path/to/kovra
set -uo pipefail

source "$(dirname "$0")/lib.sh"
window_test "$0" "$@"

# The proxy page's loader (`detect_proxy`) reads Codex's .env. Codex's folder is a file system
# of the test's own (held_file.py) whose .env answers a read only when the test gives it its
# text: a call that waits as long as the test wants, with no time limit of the program's own in
# the way. Reads are answered in the order they began.
codex="$home/.codex"
control="$home/held"
mkdir -p "$codex" "$control"
/usr/bin/python3 "$(dirname "$0")/held_file.py" "$codex" "$control" .env >"$home/held.log" 2>&1 &
held=$!
trap 'umount "$codex" 2>/dev/null; wait "$held" 2>/dev/null; sleep 1; rm -rf "$home" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  mountpoint -q "$codex" && break
  sleep 0.1
done
mountpoint -q "$codex" || {
  echo "Codex's folder could not be made a file system of the test's own: $(cat "$home/held.log")" >&2
  exit 1
}

reads_waiting() { [[ $(cat "$control/waiting" 2>/dev/null) == "$1" ]]; }

# Shows the proxy page, whose call waits on its read of Codex's .env.
ask_proxies() {
  local before
  before=$(cat "$control/waiting" 2>/dev/null || echo 0)
  touch "$control/armed" &&
    "${probe[@]}" press kovra "代理设置" && "${probe[@]}" wait-text kovra "正在检测…" 20 || return 1
  # While the old page's call holds its read, the new one may wait its turn before reading.
  ((before > 0)) && return 0
  for _ in $(seq 100); do
    reads_waiting 1 && return 0
    sleep 0.1
  done
  return 1
}

# The read the old page's call waits on stays first in line.
set_aside() { reads_waiting 1; }

page_process() { pgrep -P "$first" -f WebKitWebProcess | head -n1; }

end_page_process() {
  local pid
  pid=$(page_process)
  [[ -n "$pid" ]] && kill -KILL "$pid"
}

# The page shown again is a new one: it starts on the home view, whose record list answers.
page_starts_again() { page_answers; }

# Gives the first waiting read Codex's proxy PORT, and waits until it has taken it.
release() {
  printf 'HTTPS_PROXY=http://127.0.0.1:%s\n' "$1" >"$control/answer.tmp" &&
    mv "$control/answer.tmp" "$control/answer" || return 1
  for _ in $(seq 100); do
    [[ ! -e $control/answer ]] && return 0
    sleep 0.1
  done
  return 1
}

# The old page's call reads its file and answers; the answer has time to reach the window.
old_answer_arrives() { release 1111 && sleep 2; }

still_waiting() {
  "${probe[@]}" wait-text kovra "正在检测…" 0 && ! "${probe[@]}" wait-text kovra "http://127.0.0.1:1111" 0 2>/dev/null
}

own_answer_arrives() { release 2222 && "${probe[@]}" wait-text kovra "http://127.0.0.1:2222" 20; }

# Right-clicks the middle of the node ROLE NAME and prints the menu items then shown.
menu_at() {
  local x y
  read -r x y < <("${probe[@]}" where kovra "$1" "$2") || return 1
  xdotool mousemove "$x" "$y" click 3
  sleep 1
  "${probe[@]}" menu kovra
  xdotool key Escape
  sleep 0.5
}

no_page_menu() {
  local items
  items=$(menu_at heading "一键检测") || return 1
  [[ -z "$items" ]] || {
    echo "menu: $items" >&2
    return 1
  }
}

field_keeps_editing_menu() {
  local items
  items=$(menu_at entry "描述你遇到的问题（选填）") || return 1
  grep -qx Paste <<<"$items" && grep -qx Copy <<<"$items" &&
    ! grep -vx -e Cut -e Copy -e Paste -e "Paste As Plain Text" -e Delete -e "Select All" <<<"$items" || {
    echo "menu: $items" >&2
    return 1
  }
}

start_program
check "the window maps" wait_window
check "the page loads" page_answers
check "the page's own menu is gone: nothing on a heading" no_page_menu
check "a text field keeps cut, copy and paste, and nothing else" field_keeps_editing_menu
check "the proxy page's call waits" ask_proxies
check "the old page's read still waits" set_aside
check "the page's process ends" end_page_process
check "the window shows the page again" page_starts_again
check "the new page's proxy call, with the same number, waits" ask_proxies
check "the old page's answer arrives" old_answer_arrives
check "it goes nowhere: the new page still waits" still_waiting
check "the new page gets its own answer" own_answer_arrives
check "closing the window ends the program with 0" close_ends_with_zero

report
