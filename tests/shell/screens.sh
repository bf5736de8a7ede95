#!/usr/bin/env bash
# Screenshots of the real window for people to look at: every view in both tones and both client
# modes, each at the window's smallest size (760x560), the size it opens at (900x660) and a large
# one (1800x1100), with the saved-configurations tab, the account dialog in its sign-in and its
# registration form, and the home view after a check at each size. Run as root it runs in a
# network namespace of its own, so that nothing the page asks for can leave the machine.
#
# Usage: tests/shell/screens.sh path/to/kovra OUTPUT_FOLDER
# The files are named LOOK-SIZE-VIEW.png, for example dark-claude-760x560-home.png.
set -uo pipefail

if [[ -z "${KOVRA_SCREENS_OFFLINE:-}" && $(id -u) -eq 0 ]]; then
  export KOVRA_SCREENS_OFFLINE=1
  exec unshare --net -- "$0" "$@"
fi

# Room for the largest size.
export KOVRA_XVFB_SCREEN=1920x1200
source "$(dirname "$0")/lib.sh"
window_test "$0" "$@"
out=$(realpath -m "${2:?usage: screens.sh path/to/kovra OUTPUT_FOLDER}")
mkdir -p "$out"

# KOVRA_SCREENS_SIZES may name fewer sizes, for example "760x560".
read -ra SIZES <<<"${KOVRA_SCREENS_SIZES:-760x560 900x660 1800x1100}"

shoot() {
  local x y w h
  eval "$(xdotool getwindowgeometry --shell "$window")"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
  "${probe[@]}" grab "$x" "$y" "$w" "$h" "$out/$1.png" && echo "$out/$1.png"
}

# The window at the screen's top left corner, WIDTHxHEIGHT large.
resize() {
  xdotool windowmove "$window" 0 0 && xdotool windowsize "$window" "${1%x*}" "${1#*x}" && sleep 1.5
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
  "${probe[@]}" press kovra 注册 && sleep 1 && shoot "$look-account-register"
  "${probe[@]}" press kovra 密码登录 && sleep 0.3
  xdotool key --window "$window" Escape
  sleep 0.5
}

start_program
wait_window && page_answers || exit 1
# The first frame may come a moment after the page answers.
sleep 3
# Size by size (the smallest first), the four looks in turn, back to the first at the end.
for size in "${SIZES[@]}"; do
  resize "$size"
  every_view "dark-codex-$size"
  "${probe[@]}" press kovra 切换深浅色 && sleep 0.5
  every_view "light-codex-$size"
  rail "API 导入" && "${probe[@]}" choose kovra Claude && sleep 0.5
  every_view "light-claude-$size"
  "${probe[@]}" press kovra 切换深浅色 && sleep 0.5
  every_view "dark-claude-$size"
  rail "API 导入" && "${probe[@]}" choose kovra Codex && sleep 0.5
done
rail "API 导入" && "${probe[@]}" choose kovra Claude && sleep 0.5

# The home view after a check at each size, its summary line beside the button; after two more
# at the smallest size, with the chat longer than the panel.
for size in "${SIZES[@]}"; do
  resize "$size" && rail 一键检测 && "${probe[@]}" press kovra 一键检测 && sleep 12 &&
    shoot "dark-claude-$size-home-checked"
done
resize 760x560 && "${probe[@]}" press kovra 一键检测 && sleep 12 && "${probe[@]}" press kovra 一键检测 && sleep 12 &&
  shoot dark-claude-760x560-home-checked-3
resize 1800x1100 && shoot dark-claude-1800x1100-home-checked-3
close_ends_with_zero
