#!/bin/sh
# strip for the packages, as Debian's tools strip: the compiler's notes go too.
exec strip --remove-section=.comment --remove-section=.note "$@"
