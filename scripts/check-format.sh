#!/usr/bin/env bash
# Checks that every C++ file of ours is formatted as the repository's .clang-format says; lists
# the files that are not and exits 1. `scripts/check-format.sh --fix` formats them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$formatter" ]; then
    echo "check-format: clang-format is not installed (deps/debian-packages.txt lists it)" >&2
    exit 2
fi
mapfile -t files < <(git ls-files -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'bench/*.h' \
    'bench/*.cpp' ':!:tests/support/s3server/*')
if [ "${1:-}" = --fix ]; then
    "$formatter" -i --style=file "${files[@]}"
    exit 0
fi
unformatted=()
for f in "${files[@]}"; do
    "$formatter" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ "${#unformatted[@]}" -gt 0 ]; then
    printf '%s\n' "${unformatted[@]}"
    echo "check-format: ${#unformatted[@]} of ${#files[@]} files differ from .clang-format" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format says"
