#!/bin/sh
# The linker options that pull MuPDF's objects for every fz_/pdf_ symbol ARCHIVE leaves undefined.
#   mupdf-symbols.sh ARCHIVE OUT
set -eu
nm -u --format=just-symbols "$1" | grep -E '^_?(fz|pdf)_' | sort -u | sed 's/^/-Wl,--undefined=/' >"$2.new"
mv "$2.new" "$2"
