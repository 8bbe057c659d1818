#!/usr/bin/env bash
# The window as a desktop sees it, on a real X server with a window manager: its class matches
# the desktop entry's StartupWMClass, it carries its icon and the launcher's startup id (its own
# and, when a second start brings it forward, the second one's), and it opens at the desktop's
# density (GDK_SCALE or Xft.dpi). On Wayland (weston nested in the same X server) its app id is
# the desktop entry's id.
#   window-identity.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source_dir="$2"
kavlo="$build/src/cmd/kavlo/kavlo"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb openbox xprop xdotool weston; do
  command -v "$tool" >/dev/null || fail "$tool is missing (deps/debian-packages.txt)"
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Inside the X server: one scenario, its findings on standard output.
cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -uo pipefail
kavlo="$1" work="$2" entry="$3"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
# The window manager runs its startup command once it manages windows: a window mapped while it
# still starts can be left unmapped for good (SDL then waits for its map for ever).
openbox --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 600); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
[ -e "$work/wm-ready" ] || { echo "the window manager did not start"; cat "$work/openbox.log"; exit 1; }
# Waits for the window of the class that carries a startup id (SDL makes windows of its own of
# the same class) and belongs to process $2 (not an earlier run's window that the server has yet
# to destroy), prints its id.
window_of() {
  for _ in $(seq 600); do
    for id in $(xdotool search --class "$1" 2>/dev/null); do
      xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $2\$" || continue
      xprop -id "$id" _NET_STARTUP_ID 2>/dev/null | grep -q = && { echo "$id"; return; }
    done
    sleep 0.1
  done
}
# The window's size once it is $2 (the window manager may still be placing it when it is
# found), or the last size seen after a minute.
size_of() {
  local size=""
  for _ in $(seq 600); do
    size="$(xwininfo -id "$1" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
    [ "$size" = "$2" ] && break
    sleep 0.1
  done
  echo "$size"
}
class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
DESKTOP_STARTUP_ID="launcher-1_TIME100" "$kavlo" --data-dir "$work/data" >"$work/app.log" 2>&1 &
app=$!
id="$(window_of "$class" "$app")"
[ -n "$id" ] || { echo "no window of class $class"; cat "$work/app.log"; exit 1; }
echo "class: $(xprop -id "$id" WM_CLASS)"
echo "startup: $(xprop -id "$id" _NET_STARTUP_ID)"
echo "icon: $(xprop -id "$id" _NET_WM_ICON | head -1)"
echo "size: $(size_of "$id" 390x844)"
# A second start: its own startup id goes to the running window, which comes forward.
DESKTOP_STARTUP_ID="launcher-2_TIME200" "$kavlo" --data-dir "$work/data" >"$work/second.log" 2>&1
echo "second: $? $(cat "$work/second.log")"
for _ in $(seq 600); do xprop -id "$id" _NET_STARTUP_ID | grep -q launcher-2 && break; sleep 0.1; done
echo "raised: $(xprop -id "$id" _NET_STARTUP_ID)"
kill "$app"; wait "$app"
# The desktop's density.
for setting in "GDK_SCALE=2" "Xft.dpi=192"; do
  xprop -root -remove RESOURCE_MANAGER
  if [ "$setting" = "GDK_SCALE=2" ]; then export GDK_SCALE=2; else
    unset GDK_SCALE; xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192"; fi
  find "$work/state" -name window-size -delete
  DESKTOP_STARTUP_ID="dense_TIME300" "$kavlo" --data-dir "$work/dense" >"$work/dense.log" 2>&1 &
  app=$!
  id="$(window_of "$class" "$app")"
  [ -n "$id" ] || { echo "dense $setting: no window"; cat "$work/dense.log"; }
  echo "dense $setting: $(size_of "$id" 780x1688)"
  kill "$app"; wait "$app"
  echo "remembered $setting: $(cat "$(find "$work/state" -name window-size | head -1)" 2>/dev/null)"
done
unset GDK_SCALE
# Wayland: weston nested in this X server.
weston --backend=x11-backend.so --use-pixman --socket=kavlo-test --width=900 --height=1000 \
  --idle-time=0 >"$work/weston.log" 2>&1 &
compositor=$!
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/kavlo-test" ] && break; sleep 0.1; done
env -u DISPLAY WAYLAND_DISPLAY=kavlo-test SDL_VIDEODRIVER=wayland WAYLAND_DEBUG=1 \
  "$kavlo" --data-dir "$work/wayland" --frames 5 >"$work/wayland.log" 2>&1
echo "wayland: $? $(grep -o 'set_app_id("[^"]*")' "$work/wayland.log" | head -1)"
kill "$compositor" "$wm"
INSIDE
chmod +x "$work/inside.sh"
# An X server on a display it picks itself (-displayfd: no race with other tests for a number).
Xvfb -displayfd 3 -nolisten tcp -screen 0 2000x2000x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=":$(head -1 "$work/display")" "$work/inside.sh" "$kavlo" "$work" \
  "$source_dir/desktop/zod.idorir.kavlo.desktop" >"$work/found.txt" 2>&1 || true
cat "$work/found.txt"
found() { grep -q -- "$1" "$work/found.txt" || fail "$2"; }
found 'class: WM_CLASS(STRING) = "Kavlo", "Kavlo"' "the X11 class is not the desktop entry's StartupWMClass"
found 'startup: _NET_STARTUP_ID(UTF8_STRING) = "launcher-1_TIME100"' "no startup id on the window"
found 'icon: _NET_WM_ICON(CARDINAL) = 	Icon (64 x 64):' "no icon on the window"
found 'size: 390x844' "the window's size at density 1"
found 'second: 0 kavlo: Kavlo already runs' "the second start"
found 'raised: _NET_STARTUP_ID(UTF8_STRING) = "launcher-2_TIME200"' "the second start's startup id did not reach the window"
found 'dense GDK_SCALE=2: 780x1688' "GDK_SCALE=2 is not honoured"
found 'remembered GDK_SCALE=2: 390 844' "the remembered size is not in window units"
found 'dense Xft.dpi=192: 780x1688' "Xft.dpi 192 is not honoured"
found 'wayland: 0 set_app_id("zod.idorir.kavlo")' "the Wayland app id is not the desktop entry's id"
echo "window identity: ok"
