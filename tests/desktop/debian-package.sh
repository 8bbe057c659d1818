#!/usr/bin/env bash
# The Debian packages that `make package` builds: kavlo, kavlo-publish, kavlo-server and
# kavlo-common (the PDF engine the three share). Each holds its own files, its copyright and
# changelog and compressed man pages; the desktop's libraries are in kavlo's dependencies and in
# nothing of the service's; the programs are hardened; lintian finds nothing at --pedantic but
# the tags explained in packaging/lintian-explained.txt.
#   debian-package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
for package in kavlo kavlo-publish kavlo-server kavlo-common; do
  deb="$(ls "$work/${package}_"*.deb)" || fail "no $package package"
  dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read $deb"
  [ "$(dpkg-deb --field "$deb" Package)" = "$package" ] || fail "$deb is not $package"
  dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' >"$work/$package.files"
  for file in "/usr/share/doc/$package/copyright" "/usr/share/doc/$package/changelog.gz"; do
    grep -qx "$file" "$work/$package.files" || fail "$package lacks $file"
  done
  ! grep -E '^/usr/share/man/.*[0-9]$' "$work/$package.files" || fail "$package: uncompressed man pages"
  dpkg-deb --field "$deb" Depends >"$work/$package.depends"
done
has() { grep -qx "$2" "$work/$1.files" || fail "$2 is not in $1"; }
has kavlo /usr/bin/kavlo
has kavlo /usr/share/applications/zod.idorir.kavlo.desktop
has kavlo /usr/share/icons/hicolor/48x48/apps/zod.idorir.kavlo.png
has kavlo /usr/share/metainfo/zod.idorir.kavlo.metainfo.xml
has kavlo /usr/share/man/man1/kavlo.1.gz
has kavlo-publish /usr/bin/kavlo-publish
has kavlo-publish /usr/libexec/kavlo/kavlo-publish-tools
has kavlo-server /usr/bin/kavlo-server
has kavlo-server /lib/systemd/system/kavlo-server.service
has kavlo-server /etc/kavlo/server.json
has kavlo-server /usr/share/man/man8/kavlo-server.8.gz
grep -q '^/usr/lib/.*/kavlo/libkavlo-mupdf.so.0$' "$work/kavlo-common.files" || fail "no PDF engine in kavlo-common"
! grep -q /usr/share/kavlo "$work/kavlo.files" || fail "files that nothing reads: /usr/share/kavlo"

depends() { grep -q -- "$2" "$work/$1.depends" || fail "$1's Depends lack $2: $(cat "$work/$1.depends")"; }
for library in libsdl2 libcurl libsqlite3 fonts-dejavu-core xdg-utils 'kavlo-common (= ' 'kavlo-publish (= '; do
  depends kavlo "$library"
done
depends kavlo-server 'kavlo-common (= '
depends kavlo-server libpq5
depends kavlo-server adduser
for desktop in libsdl2 libcairo libpango libx11 libdbus; do
  ! grep -q "$desktop" "$work/kavlo-server.depends" || fail "kavlo-server depends on $desktop"
done
dpkg-deb --ctrl-tarfile "$work"/kavlo-server_*.deb | tar -t | grep -qx './conffiles' || fail "no conffiles"
dpkg-deb --info "$work"/kavlo-server_*.deb conffiles | grep -qx /etc/kavlo/server.json ||
  fail "/etc/kavlo/server.json is no conffile"

# Hardening: read-only relocations bound at start-up, in every program and the library.
mkdir "$work/tree"
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/tree"; done
for binary in usr/bin/kavlo usr/bin/kavlo-publish usr/bin/kavlo-server usr/libexec/kavlo/kavlo-publish-tools \
              usr/lib/*/kavlo/libkavlo-mupdf.so.0; do
  dynamic="$(readelf -d "$work/tree/"$binary)"
  [[ "$dynamic" == *BIND_NOW* || "$dynamic" == *"FLAGS"*"NOW"* ]] || fail "$binary: no bindnow"
  readelf -lW "$work/tree/"$binary | grep -q GNU_RELRO || fail "$binary: no relro"
done
# The PDF library is linked once: the programs reach it, none carries MuPDF itself.
for binary in usr/bin/kavlo usr/bin/kavlo-server usr/libexec/kavlo/kavlo-publish-tools; do
  readelf -d "$work/tree/$binary" | grep -q 'libkavlo-mupdf.so.0' || fail "$binary does not use the PDF library"
  ! nm -D --defined-only "$work/tree/$binary" 2>/dev/null | grep -q ' fz_open_document$' ||
    fail "$binary has MuPDF inside"
done

if command -v lintian >/dev/null; then
  lintian --pedantic -I --tag-display-limit 0 "$work"/*.deb 2>/dev/null | grep -E '^[EWIPX]: ' |
    sed -E 's/^[EWIPX]: ([^:]+): ([^ ]+).*/\1 \2/' | sort -u >"$work/lintian.txt" || true
  grep -vE '^#|^$' "$source_dir/packaging/lintian-explained.txt" | awk '{print $1, $2}' | sort -u >"$work/explained.txt"
  unexplained="$(comm -23 "$work/lintian.txt" "$work/explained.txt")"
  [ -z "$unexplained" ] || fail "lintian: $unexplained"
elif [ -n "${CI:-}" ]; then
  fail "lintian is missing (deps/debian-packages.txt)"
fi
echo "debian packages: ok ($(cd "$work" && ls *.deb | tr '\n' ' '))"
