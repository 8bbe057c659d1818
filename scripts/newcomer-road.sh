#!/usr/bin/env bash
# The newcomer's road, scripted: a fresh clone, `make run` under Xvfb, the time until Kavlo's
# window shows, and a screenshot of the home screen once its pictures are in.
#
#   scripts/newcomer-road.sh [REPO] [OUT_DIR]
#
# REPO (default: this checkout) is cloned into a new folder; the run gets a data folder and XDG
# folders of its own, so the user's own Kavlo is not touched. Set JOBS to choose the build's
# parallel jobs (default 6), NO_CCACHE=1 for a build from nothing, LIMIT (seconds, default 900)
# for the longest wait for the window. Prints "window after N s" and leaves OUT_DIR/home.png.
# Exits 1 when the window does not show within LIMIT.
# Too slow for CI (a whole build from nothing): run it by hand.
set -euo pipefail
repo="${1:-$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)}"
out="${2:-$(mktemp -d /tmp/kavlo-newcomer-out.XXXXXX)}"
limit="${LIMIT:-900}"
mkdir -p "$out"
work="$(mktemp -d /tmp/kavlo-newcomer.XXXXXX)"
xvfb_pid="" run_pid=""
cleanup() {
  [ -n "$run_pid" ] && kill -- -"$run_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for tool in Xvfb xwininfo import; do
  command -v "$tool" >/dev/null || { echo "newcomer-road: $tool is missing (deps/debian-packages.txt)" >&2; exit 2; }
done

# A display number nobody uses.
display=""
for n in $(seq 70 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "newcomer-road: no free display" >&2; exit 2; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!

start=$(date +%s.%N)
git clone -q "$repo" "$work/kavlo"
export DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
unset WAYLAND_DISPLAY KAVLO_STORE_URL
[ "${NO_CCACHE:-0}" = 1 ] && export CCACHE_DISABLE=1
(cd "$work/kavlo" && setsid make run JOBS="${JOBS:-6}" >"$out/make-run.log" 2>&1) &
run_pid=$!

window=""
while :; do
  now=$(date +%s.%N)
  elapsed=$(echo "$now - $start" | bc)
  if xwininfo -display "$display" -root -tree 2>/dev/null | grep -q '"Kavlo"'; then window=$elapsed; break; fi
  if ! kill -0 "$run_pid" 2>/dev/null; then echo "newcomer-road: make run ended without a window (see $out/make-run.log)" >&2; exit 1; fi
  if [ "$(echo "$elapsed > $limit" | bc)" = 1 ]; then echo "newcomer-road: no window within $limit s" >&2; exit 1; fi
  sleep 0.2
done
printf 'window after %.1f s\n' "$window" | tee "$out/time.txt"
du -sh "$work/kavlo/build" | awk '{print "build folder " $1}' | tee -a "$out/time.txt"

# The splash fades out about five seconds after the settings arrive; the tiles' pictures fade in
# after that.
sleep 12
import -display "$display" -window root "$out/home.png"
echo "screenshot $out/home.png"
