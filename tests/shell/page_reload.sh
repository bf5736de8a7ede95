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

# The proxy page's loader (`detect_proxy`) reads Codex's .env. Made a named pipe, it holds the
# command until the test writes the file's text into it: a call that waits as long as the test
# wants, with no time limit of the program's own in the way.
env_file="$home/.codex/.env"
mkdir -p "$home/.codex"

# Shows the proxy page, whose call waits on a new pipe at Codex's .env.
ask_proxies() {
  rm -f "$env_file" && mkfifo "$env_file" &&
    "${probe[@]}" press kovra "代理设置" && "${probe[@]}" wait-text kovra "正在检测…" 20
}

# The pipe the old page's call waits on keeps its place under another name.
set_aside() { mv "$env_file" "$env_file.old"; }

page_process() { pgrep -P "$first" -f WebKitWebProcess | head -n1; }

end_page_process() {
  local pid
  pid=$(page_process)
  [[ -n "$pid" ]] && kill -KILL "$pid"
}

# The page shown again is a new one: it starts on the home view, whose record list answers.
page_starts_again() { page_answers; }

# Lets a waiting call read Codex's proxy PORT from the pipe FILE.
release() { timeout 10 sh -c 'printf "HTTPS_PROXY=http://127.0.0.1:%s\n" "$2" >"$1"' sh "$1" "$2"; }

# The old page's call reads its file and answers; the answer has time to reach the window.
old_answer_arrives() { release "$env_file.old" 1111 && sleep 2; }

still_waiting() {
  "${probe[@]}" wait-text kovra "正在检测…" 0 && ! "${probe[@]}" wait-text kovra "http://127.0.0.1:1111" 0 2>/dev/null
}

own_answer_arrives() { release "$env_file" 2222 && "${probe[@]}" wait-text kovra "http://127.0.0.1:2222" 20; }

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
check "its pipe is set aside" set_aside
check "the page's process ends" end_page_process
check "the window shows the page again" page_starts_again
check "the new page's proxy call, with the same number, waits" ask_proxies
check "the old page's answer arrives" old_answer_arrives
check "it goes nowhere: the new page still waits" still_waiting
check "the new page gets its own answer" own_answer_arrives
check "closing the window ends the program with 0" close_ends_with_zero

report
