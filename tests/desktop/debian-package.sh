#!/usr/bin/env bash
# The Debian package that `make package` builds: its files sit under /usr where the desktop looks
# for them, the programs' libraries are in its dependencies, and dpkg takes it as well-formed.
#   debian-package.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb="$(ls "$work"/kavlo_*.deb)"
dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read $deb"
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for file in /usr/bin/kavlo /usr/bin/kavlo-publish /usr/share/applications/zod.idorir.kavlo.desktop \
            /usr/share/icons/hicolor/48x48/apps/zod.idorir.kavlo.png \
            /usr/share/icons/hicolor/scalable/apps/zod.idorir.kavlo.svg \
            /usr/share/metainfo/zod.idorir.kavlo.metainfo.xml /usr/share/man/man1/kavlo.1; do
  grep -qx "$file" "$work/contents" || fail "$file is not in the package"
done
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libsdl2 libcurl libsqlite3 fonts-dejavu-core xdg-utils; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb --field "$deb" Package)" = kavlo ] || fail "package name"
echo "debian package: ok ($(basename "$deb"))"
