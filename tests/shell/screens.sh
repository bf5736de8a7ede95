#!/usr/bin/env bash
# Screenshots of the real window for people to look at: every view in both tones and both
# client modes, the saved-configurations tab, the account dialog, the home view after a check,
# and the narrow window. Run as root it runs in a network namespace of its own, so that nothing
# the page asks for can leave the machine.
#
# Usage: tests/shell/screens.sh path/to/kovra OUTPUT_FOLDER
set -uo pipefail

if [[ -z "${KOVRA_SCREENS_OFFLINE:-}" && $(id -u) -eq 0 ]]; then
  export KOVRA_SCREENS_OFFLINE=1
  exec unshare --net -- "$0" "$@"
fi

source "$(dirname "$0")/lib.sh"
window_test "$0" "$@"
out=$(realpath -m "${2:?usage: screens.sh path/to/kovra OUTPUT_FOLDER}")
mkdir -p "$out"

shoot() {
  local x y w h
  eval "$(xdotool getwindowgeometry --shell "$window")"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
  "${probe[@]}" grab "$x" "$y" "$w" "$h" "$out/$1.png" && echo "$out/$1.png"
}

rail() { "${probe[@]}" press kovra "$1" 功能; }
tool() { rail 一键检测 && sleep 0.5 && "${probe[@]}" press kovra "$1"; }

every_view() {
  local look=$1
  rail 一键检测 && sleep 1.5 && shoot "$look-home"
  rail 一键中文 && sleep 1 && shoot "$look-zh"
  rail "启动 Claude" && sleep 4 && shoot "$look-launch"
  rail "API 导入" && sleep 1.5 && shoot "$look-import"
  "${probe[@]}" press kovra 已保存的配置 && sleep 1.5 && shoot "$look-import-saved"
  "${probe[@]}" press kovra 新导入 && sleep 0.5
  tool 代理设置 && sleep 3 && shoot "$look-proxy"
  tool 报错规则 && sleep 1 && shoot "$look-diagnose"
  tool 安装助手 && sleep 3 && shoot "$look-install"
  tool 版本管理 && sleep 3 && shoot "$look-version"
  tool 白屏 && sleep 1 && shoot "$look-faq"
  rail 一键检测 && "${probe[@]}" press kovra "登录 / 注册" && sleep 1.5 && shoot "$look-account"
  xdotool key --window "$window" Escape
  sleep 0.5
}

start_program
wait_window && page_answers || exit 1
# The first frame may come a moment after the page answers.
sleep 3
every_view dark-codex
"${probe[@]}" press kovra 切换深浅色 && sleep 0.5
every_view light-codex
rail "API 导入" && "${probe[@]}" choose kovra Claude && sleep 0.5
every_view light-claude
"${probe[@]}" press kovra 切换深浅色 && sleep 0.5
every_view dark-claude

# The home view after a check, its summary line beside the button.
rail 一键检测 && "${probe[@]}" press kovra 一键检测 && sleep 12 && shoot dark-claude-home-checked
xdotool windowsize "$window" 780 660 && sleep 1.5 && shoot dark-claude-home-780
"${probe[@]}" press kovra 切换深浅色 && rail "API 导入" && "${probe[@]}" choose kovra Codex &&
  rail 一键检测 && sleep 1.5 && shoot light-codex-home-780
close_ends_with_zero
