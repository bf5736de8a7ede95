# Shared by the tests of the real window (sourced, not run): a virtual display and a session bus
# of their own, a temporary home that stands for every folder of the machine, and the helpers
# that find, look at and close the window.
#
# A test script starts with:  source "$(dirname "$0")/lib.sh"; window_test "$0" "$@"
# and `program` then holds the program to start.

# Runs the calling script again under Xvfb (a screen of KOVRA_XVFB_SCREEN, WIDTHxHEIGHT, by
# default 1280x800) and a private session bus (once), then sets up the temporary home. Exits
# with the script's own status when it ran it again.
window_test() {
  local script=$1
  shift
  program=$(realpath "${1:?usage: $(basename "$script") path/to/kovra}")
  here=$(dirname "$(realpath "$script")")
  if [[ -z "${KOVRA_WINDOW_TEST_INNER:-}" ]]; then
    export KOVRA_WINDOW_TEST_INNER=1
    xvfb-run -a -s "-screen 0 ${KOVRA_XVFB_SCREEN:-1280x800}x24" dbus-run-session -- "$script" "$@" 2>&1 |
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
  # The desktop's proxy settings, which the program reads for its own requests, name a port on
  # which nothing answers: whatever the page asks for, nothing leaves the machine.
  export GSETTINGS_BACKEND=keyfile
  mkdir -p "$home/.config/glib-2.0/settings"
  printf "[system/proxy]\nmode='manual'\n\n[system/proxy/http]\nhost='127.0.0.1'\nport=9\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=9\n" \
    >"$home/.config/glib-2.0/settings/keyfile"
  storage="$home/AppData/Local/com.kovra.connect/webview/localstorage/kovra_app_0.localstorage"
  passed=0
  failed=0
}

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

# The closing line; the status of the whole test.
report() {
  echo "$passed passed, $failed failed"
  [[ $failed -eq 0 ]]
}

windows() { xdotool search --onlyvisible --name '^Kovra$' 2>/dev/null; }

# Starts the program in the background; `first` holds its process id.
start_program() {
  "$program" >/dev/null 2>&1 &
  first=$!
}

wait_window() {
  for _ in $(seq 1 120); do
    window=$(windows | head -n1)
    [[ -n "$window" ]] && return 0
    sleep 0.25
  done
  return 1
}

# The fix-record list gets its first row only from the answer of the command the home view
# sends when it is shown: seeing it proves page, command channel and back end all work.
page_answers() { "${probe[@]}" wait-item kovra "还没有做过一键修复。" 40; }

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
