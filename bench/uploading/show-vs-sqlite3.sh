#!/usr/bin/env bash
# `kavlo-publish show` of one story against the sqlite3 command line's query of the same
# document in the same catalogue (goal: at most 2x), whole processes timed by hyperfine in one
# run. The catalogue is the demo's, written into a temporary data folder.
#   bench/uploading/show-vs-sqlite3.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
publish="$(realpath "$build/src/cmd/kavlo-publish/kavlo-publish")"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
"$publish" --data-dir "$data" demo > /dev/null
"$publish" --data-dir "$data" show stories/counting-fox > /dev/null  # the story is there
hyperfine -N --warmup 10 --runs 200 --export-json "$data/times.json" \
    "$publish --data-dir $data show stories/counting-fox" \
    "sqlite3 $data/catalogue.sqlite \"SELECT body FROM documents WHERE collection = 'stories' AND id = 'counting-fox'\""
python3 - "$data/times.json" <<'PY'
import json, sys
show, query = (r["median"] for r in json.load(open(sys.argv[1]))["results"])
print(f"kavlo-publish show {show * 1000:.2f} ms, sqlite3 {query * 1000:.2f} ms (medians): "
      f"x{show / query:.2f} (goal: at most 2)")
PY
