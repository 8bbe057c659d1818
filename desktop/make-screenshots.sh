#!/usr/bin/env bash
# The pictures of the AppStream metainfo, drawn by the headless renderer on the demo catalogue:
# the home screen, a story's cover and an episode's page, at 2 pixels a point.
#   make-screenshots.sh KAVLO KAVLO_PUBLISH OUT_DIR
set -euo pipefail
kavlo="$1" publish="$2" out="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work"
unset KAVLO_STORE_URL DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
"$publish" --data-dir "$work/data" demo >/dev/null
# Points from the canvas's top-left: the first tile, then the cover's first episode row.
cat >"$work/script.txt" <<SCRIPT
settle
screenshot $work/home.png
click 72 445
frames 30
idle
frames 10
screenshot $work/cover.png
click 195 392
frames 30
idle
frames 10
screenshot $work/reading.png
SCRIPT
"$kavlo" --data-dir "$work/data" --headless --scale 2 --script "$work/script.txt" >"$work/log.txt" 2>&1 ||
  { cat "$work/log.txt" >&2; exit 1; }
for name in home cover reading; do mv "$work/$name.png" "$out/$name.png"; done
