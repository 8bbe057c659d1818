#!/usr/bin/env bash
# The window's cost when nothing happens, and a scroll frame as the home screen grows, under Xvfb.
#
#   bench/idle/idle-window.sh [BUILD_DIR]
#
# Three catalogues: the demo without its slider (nothing turns by itself), the demo, and the
# demo's stories on 1,000 tiles (50 home sections of 20, the slider first, every fourth a grid). For each, Kavlo runs in a window with a data folder and XDG
# folders of its own:
# - idle: once start-up has settled (SETTLE seconds, default 12: the splash, the sections, the
#   pictures), the process's CPU time (user + system, /proc/PID/stat, every thread) over IDLE
#   seconds (default 10) with no input, as a share of one core (the slider turns every 3 s and
#   its page change animates: those frames count). "before" runs the loop that ran
#   a frame every 100 ms while idle (--idle-poll-ms 100), "after" the loop that sleeps until
#   something needs a frame; both in this run. Goal: after under 1 %.
# - scroll: DRAGS vertical drags (default 6) of the home screen, sent with xdotool; the median
#   time of a frame that took up input and changed the picture (scene frame and drawing, not the
#   copy to the screen), from the window's last log line. The figure is the ratio 1,000 tiles over the demo. Goal: at most 1.3.
# The machine is shared: CPU shares and frame times carry the load of whatever else runs.
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../../build}" && pwd)"
settle="${SETTLE:-12}"
idle="${IDLE:-10}"
drags="${DRAGS:-6}"
kavlo="$build/src/cmd/kavlo/kavlo"
publish="$build/src/cmd/kavlo-publish/kavlo-publish"
for tool in Xvfb xdotool "$kavlo" "$publish"; do
  command -v "$tool" >/dev/null || { echo "idle-window: $tool is missing" >&2; exit 2; }
done

work="$(mktemp -d /tmp/kavlo-idle.XXXXXX)"
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 150 220); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "idle-window: no free display" >&2; exit 2; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
unset WAYLAND_DISPLAY KAVLO_STORE_URL
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# The catalogues.
"$publish" --data-dir "$work/demo/data" demo >/dev/null
cp -r "$work/demo" "$work/tiles"
stories=($("$publish" --data-dir "$work/demo/data" list stories |
  sed -n 's/.*"id":"\([^"]*\)".*/\1/p' | sort -u))
[ "${#stories[@]}" -gt 0 ] || { echo "idle-window: the demo has no stories" >&2; exit 1; }
for id in $("$publish" --data-dir "$work/tiles/data" list home | sed -n 's/.*"id":"\([^"]*\)".*/\1/p'); do
  "$publish" --data-dir "$work/tiles/data" section delete "$id" >/dev/null 2>&1 ||
    "$publish" --data-dir "$work/tiles/data" set "home/$id" '{"index": 999, "stories": []}' >/dev/null
done
tile=0
for s in $(seq 0 49); do
  ids=""
  for _ in $(seq 20); do
    ids+="${ids:+,}\"${stories[$((tile % ${#stories[@]}))]}\""
    tile=$((tile + 1))
  done
  if [ "$s" = 0 ]; then
    doc="{\"index\": 0, \"stories\": [$ids]}"
    path=home/slider
  else
    layout=""
    [ $((s % 4)) = 3 ] && layout=', "layout": "grid"'
    doc="{\"index\": $s, \"name\": \"Section $s\", \"description\": \"Stories\", \"stories\": [$ids]$layout}"
    path="home/section$s"
  fi
  "$publish" --data-dir "$work/tiles/data" set "$path" "$doc" >/dev/null
done

# The demo without its slider: nothing turns by itself, so an idle window has nothing to draw.
cp -r "$work/demo" "$work/still"
"$publish" --data-dir "$work/still/data" section delete slider >/dev/null

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)

# start NAME POLL_MS: Kavlo on catalogue NAME, its pid in app_pid, its output in $work/NAME.log.
start() {
  local home="$work/$1"
  XDG_DATA_HOME="$home/xdg-data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_STATE_HOME="$home/state" HOME="$home" \
    "$kavlo" --data-dir "$home/data" --idle-poll-ms "$2" >"$work/$1-$2.log" 2>&1 &
  app_pid=$!
  sleep "$settle"
  kill -0 "$app_pid" 2>/dev/null || { echo "idle-window: Kavlo ended early:" >&2; cat "$work/$1-$2.log" >&2; exit 1; }
}
stop() {
  kill -TERM "$app_pid"
  wait "$app_pid" || true
  app_pid=""
}
# idle_share: the share of a core the running Kavlo takes over $idle seconds, in per cent.
idle_share() {
  local before after
  before=$(cpu_ticks "$app_pid")
  sleep "$idle"
  after=$(cpu_ticks "$app_pid")
  echo "scale=2; 100 * ($after - $before) / $ticks_per_second / $idle" | bc
}
drag() {
  local window x=195 y
  window=$(xdotool search --pid "$app_pid" --name Kavlo | head -1)
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  for _ in $(seq "$drags"); do
    xdotool mousemove --window "$window" "$x" 700 mousedown 1
    for y in $(seq 680 -12 200); do xdotool mousemove --window "$window" "$x" "$y"; sleep 0.016; done
    xdotool mouseup 1
    sleep 0.3
    xdotool mousemove --window "$window" "$x" 200 mousedown 1
    for y in $(seq 220 12 700); do xdotool mousemove --window "$window" "$x" "$y"; sleep 0.016; done
    xdotool mouseup 1
    sleep 0.3
  done
}
median_input_frame() {
  sed -n 's/.* frames that took up input and drew took \([0-9.]*\) ms each.*/\1/p' "$1" | tail -1
}

declare -A share frame
for poll in 100 0; do
  start still "$poll"
  share[still-$poll]=$(idle_share)
  stop
done
for name in demo tiles; do
  for poll in 100 0; do
    start "$name" "$poll"
    share[$name-$poll]=$(idle_share)
    if [ "$poll" = 0 ]; then drag; fi
    stop
    [ "$poll" = 0 ] && frame[$name]=$(median_input_frame "$work/$name-$poll.log")
  done
done

echo "idle window, share of one core over ${idle} s (before: a frame every 100 ms; after: frames only when needed)"
printf '  %-12s before %6s %%   after %6s %%\n' "no slider" "${share[still-100]}" "${share[still-0]}"
printf '  %-12s before %6s %%   after %6s %%\n' demo "${share[demo-100]}" "${share[demo-0]}"
printf '  %-12s before %6s %%   after %6s %%\n' "1,000 tiles" "${share[tiles-100]}" "${share[tiles-0]}"
echo "scroll frame (median of frames that took up a drag and drew: scene frame and drawing)"
printf '  demo %s ms, 1,000 tiles %s ms, ratio %s\n' "${frame[demo]}" "${frame[tiles]}" \
  "$(echo "scale=2; ${frame[tiles]} / ${frame[demo]}" | bc)"
