#!/usr/bin/env bash
# Starts the app from a build folder; writes the demo catalogue first when the data folder's
# catalogue has no home sections (a first run, or one whose demo writing was cut short).
set -euo pipefail
build="${1:-build}"
app="$build/src/cmd/kavlo/kavlo"
publish="$build/src/cmd/kavlo-publish/kavlo-publish"
data="${KAVLO_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/kavlo}"
mkdir -p "$data"
if [ -x "$publish" ] && "$publish" --help 2>/dev/null | grep -q '^  demo '; then
  if [ ! -e "$data/catalogue.sqlite" ] || [ -z "$("$publish" --data-dir "$data" list home 2>/dev/null)" ]; then
    # A catalogue of the user's own is left as it is (the demo refuses to write over it).
    "$publish" --data-dir "$data" demo ||
      echo "run-app: the demo catalogue was not written; starting the app anyway" >&2
  fi
fi
exec "$app" --data-dir "$data"
