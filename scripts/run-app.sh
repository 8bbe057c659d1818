#!/usr/bin/env bash
# Starts the app from a build folder; writes the demo catalogue first when the data folder has none.
set -euo pipefail
build="${1:-build}"
app="$build/src/cmd/kavlo/kavlo"
publish="$build/src/cmd/kavlo-publish/kavlo-publish"
data="${KAVLO_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/kavlo}"
mkdir -p "$data"
if [ -x "$publish" ] && [ ! -e "$data/catalogue.sqlite" ] && "$publish" --help 2>/dev/null | grep -q ' demo'; then
  "$publish" --data-dir "$data" demo
fi
exec "$app" --data-dir "$data"
