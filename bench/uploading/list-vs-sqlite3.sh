#!/usr/bin/env bash
# `kavlo-publish list stories` of 10,000 stories (20 episodes each) against the sqlite3 command
# line's query of the same rows in the same catalogue (goal: at most 2x), whole processes timed
# by hyperfine in one run, output discarded by both. The catalogue: one story written by the
# tool, copied under 9,999 more identifiers.
#   bench/uploading/list-vs-sqlite3.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
publish="$(realpath "$build/src/cmd/kavlo-publish/kavlo-publish")"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
"$publish" --data-dir "$data" story --id s0 --episodes 20 > /dev/null
python3 - "$data/catalogue.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
body = db.execute("SELECT body FROM documents WHERE collection = 'stories' AND id = 's0'").fetchone()[0]
db.executemany("INSERT INTO documents (collection, id, body) VALUES ('stories', ?, ?)",
               ((f"s{n}", body.replace("s0", f"s{n}")) for n in range(1, 10000)))
db.commit()
PY
test "$("$publish" --data-dir "$data" list stories | wc -l)" -eq 10000
hyperfine -N --warmup 5 --runs 50 --export-json "$data/times.json" \
    "$publish --data-dir $data list stories" \
    "sqlite3 $data/catalogue.sqlite \"SELECT id, body FROM documents WHERE collection = 'stories' ORDER BY seq\""
python3 - "$data/times.json" <<'PY'
import json, sys
listed, query = (r["median"] for r in json.load(open(sys.argv[1]))["results"])
print(f"kavlo-publish list {listed * 1000:.2f} ms, sqlite3 {query * 1000:.2f} ms (medians): "
      f"x{listed / query:.2f} (goal: at most 2)")
PY
