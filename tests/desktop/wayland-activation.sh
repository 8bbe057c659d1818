#!/usr/bin/env bash
# The running window comes forward on Wayland with the launcher's activation token. Under a
# compositor that runs headless (sway; as an unprivileged user, since it refuses to run as
# root) a second Kavlo window takes the focus. A second start of the first Kavlo that carries a
# token the compositor never gave leaves the focus where it is; one that carries a token the
# compositor gave brings the first window forward: the compositor honoured the handed-over
# token, not a request of the window's own.
#   wayland-activation.sh BUILD_DIR TOKEN_TOOL
set -euo pipefail
build="$1"
token_tool="$2"
kavlo="$build/src/cmd/kavlo/kavlo"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in sway swaymsg setpriv python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (deps/debian-packages.txt)"
done
work="$(mktemp -d)"
chmod 755 "$work"
runtime="$work/runtime"
mkdir -m 700 "$runtime"
compositor="" apps=""
trap 'kill $apps $compositor 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
as_compositor=()
if [ "$(id -u)" = 0 ]; then
  chown 65534:65534 "$runtime"
  as_compositor=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
printf 'output HEADLESS-1 resolution 1200x1000\nfocus_on_window_activation focus\n' >"$work/sway.conf"
chmod 644 "$work/sway.conf"
"${as_compositor[@]}" env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$runtime" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
compositor=$!
socket="" ipc=""
for _ in $(seq 600); do
  socket="$(cd "$runtime" && ls wayland-[0-9] 2>/dev/null | head -1)" || true
  ipc="$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -1)" || true
  [ -n "$socket" ] && [ -n "$ipc" ] && break
  sleep 0.1
done
[ -n "$socket" ] && [ -n "$ipc" ] || fail "sway did not start: $(cat "$work/sway.log")"

export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" SDL_VIDEODRIVER=wayland
export XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
unset DISPLAY DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN
# The pid of the focused window, or "none".
focused() {
  swaymsg -s "$ipc" -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("focused") and node.get("pid"):
        return node["pid"]
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = walk(child)
        if found:
            return found
print(walk(json.load(sys.stdin)) or "none")'
}
# Waits (a minute at most) until the focused window is process $1's.
focus_becomes() {
  for _ in $(seq 600); do [ "$(focused)" = "$1" ] && return 0; sleep 0.1; done
  return 1
}
# Waits until file $1 holds the text $2.
appears() {
  for _ in $(seq 600); do grep -qF -- "$2" "$1" && return 0; sleep 0.1; done
  return 1
}

WAYLAND_DEBUG=1 "$kavlo" --data-dir "$work/first" >"$work/first.log" 2>&1 &
first=$!
apps="$first"
focus_becomes "$first" || fail "the first window never had the focus: $(grep -v '^\[' "$work/first.log")"
"$kavlo" --data-dir "$work/second" >"$work/second.log" 2>&1 &
second=$!
apps="$first $second"
focus_becomes "$second" || fail "the second window did not take the focus: $(cat "$work/second.log")"

XDG_ACTIVATION_TOKEN=never-given "$kavlo" --data-dir "$work/first" >"$work/bogus.log" 2>&1 ||
  fail "the start with a made-up token: $(cat "$work/bogus.log")"
appears "$work/first.log" 'activate("never-given"' || fail "the made-up token did not reach the window"
[ "$(focused)" = "$second" ] || fail "a token the compositor never gave raised the window"

token="$(WAYLAND_DEBUG=0 "$token_tool")" || fail "no activation token from the compositor"
XDG_ACTIVATION_TOKEN="$token" "$kavlo" --data-dir "$work/first" >"$work/raise.log" 2>&1 ||
  fail "the start with the compositor's token: $(cat "$work/raise.log")"
appears "$work/first.log" "activate(\"$token\"" || fail "the compositor's token did not reach the window"
focus_becomes "$first" || fail "the compositor's token did not bring the first window forward (focus: $(focused))"
echo "wayland activation: ok (token $token)"
