#!/usr/bin/env bash
# The install tree: `cmake --install` into a temporary prefix gives exactly the expected files,
# the desktop entry and the metainfo pass their validators, the icons have their sizes, the man
# pages and completions are well-formed, and the kavlo:// scheme handler is registered for a
# temporary XDG_DATA_HOME.
#   install-tree.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli xdg-mime update-desktop-database; do
  command -v "$tool" >/dev/null || fail "$tool is missing (deps/debian-packages.txt)"
done

# Staged as a package would be.
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
stage="$work/stage"
root="$stage/usr"
(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/files"
triplet="$(gcc -dumpmachine)"
expected="etc/kavlo/server.json
lib/systemd/system/kavlo-server.service
lib/systemd/system/kavlo-server@.service
usr/bin/kavlo
usr/bin/kavlo-publish
usr/bin/kavlo-server
usr/lib/$triplet/kavlo/libkavlo-mupdf.so.0
usr/libexec/kavlo/kavlo-publish-tools
usr/share/applications/zod.idorir.kavlo.desktop
usr/share/bash-completion/completions/kavlo
usr/share/bash-completion/completions/kavlo-publish
usr/share/doc/kavlo/README.md"
for package in kavlo kavlo-common kavlo-publish kavlo-server; do
  expected+=$'\n'"usr/share/doc/$package/changelog.gz"$'\n'"usr/share/doc/$package/copyright"
done
for size in 128 16 24 256 32 48 512 64; do
  expected+=$'\n'"usr/share/icons/hicolor/${size}x${size}/apps/zod.idorir.kavlo.png"
done
expected+="
usr/share/icons/hicolor/scalable/apps/zod.idorir.kavlo.svg
usr/share/man/man1/kavlo-publish.1.gz
usr/share/man/man1/kavlo.1.gz
usr/share/man/man8/kavlo-server.8.gz
usr/share/metainfo/zod.idorir.kavlo.metainfo.xml"
diff <(echo "$expected" | sort) "$work/files" || fail "the installed files differ from the list above"
[ -x "$root/bin/kavlo" ] || fail "kavlo is not executable"

desktop-file-validate "$root/share/applications/zod.idorir.kavlo.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/share/metainfo/zod.idorir.kavlo.metainfo.xml" || fail "metainfo"
# The metainfo: its release is this version; its screenshots are the build's, of the sizes named.
metainfo="$root/share/metainfo/zod.idorir.kavlo.metainfo.xml"
version="$("$root/bin/kavlo" --version | awk '{print $2}')"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
grep -q '<content_attribute id="money-advertising">' "$metainfo" || fail "the adverts are not declared"
grep -q '<url type="homepage">' "$metainfo" && grep -q '<url type="bugtracker">' "$metainfo" || fail "metainfo URLs"
shots=0
while read -r w h name; do
  png="$build/screenshots/$name"
  [ -f "$png" ] || fail "the build made no $png"
  read -r pw ph < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$pw $ph" = "$w $h" ] || fail "$name is $pw x $ph, the metainfo says $w x $h"
  shots=$((shots + 1))
done < <(sed -n 's|.*width="\([0-9]*\)" height="\([0-9]*\)">https://[^<]*/\([a-z]*\.png\)</image>.*|\1 \2 \3|p' "$metainfo")
[ "$shots" = 3 ] || fail "the metainfo names $shots screenshots"
grep -qx 'MimeType=x-scheme-handler/kavlo;application/pdf;' \
  "$root/share/applications/zod.idorir.kavlo.desktop" ||
  fail "the desktop entry does not claim the kavlo scheme and PDF files"

# PNG: the width and height are the big-endian words at bytes 16 and 20.
for size in 16 24 32 48 64 128 256 512; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/zod.idorir.kavlo.png"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is $w x $h"
done
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/zod.idorir.kavlo.svg" || fail "the SVG icon"

for page in "$root"/share/man/man*/*; do
  out="$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)"
  [ -z "$out" ] || fail "man page $page: $out"
done
for program in kavlo kavlo-publish; do
  bash -n "$root/share/bash-completion/completions/$program" || fail "completion $program"
done
# The completion offers what the program takes.
words="$(bash -c "source '$root/share/bash-completion/completions/kavlo'; COMP_WORDS=('$root/bin/kavlo' --); COMP_CWORD=1; _kavlo; echo \${COMPREPLY[*]}")"
for option in $("$root/bin/kavlo" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  [[ " $words " == *" $option "* ]] || fail "the completion lacks $option"
done

words="$(bash -c "source '$root/share/bash-completion/completions/kavlo-publish'; COMP_WORDS=('$root/bin/kavlo-publish' ''); COMP_CWORD=1; _kavlo_publish; echo \${COMPREPLY[*]}")"
for command in demo list push stats; do
  [[ " $words " == *" $command "* ]] || fail "the publishing tool's completion lacks $command: $words"
done

# The desktop entry's start on an empty data folder writes the demo catalogue first (with the
# kavlo-publish installed beside kavlo), once.
env -u DISPLAY -u WAYLAND_DISPLAY -u KAVLO_STORE_URL XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" \
  XDG_CONFIG_HOME="$work/config" "$root/bin/kavlo" --demo-when-empty --data-dir "$work/data" --headless --frames 1 \
  >"$work/first.txt" 2>&1 || { cat "$work/first.txt"; fail "the first start"; }
[ -s "$work/data/catalogue.sqlite" ] || fail "no demo catalogue after the first start"
[ -n "$("$root/bin/kavlo-publish" --data-dir "$work/data" list home)" ] || fail "the demo has no home sections"
# With a configuration, the demo's files go to the bucket it names, which the app reads.
printf '{"filestore": {"localRoot": "%s"}}\n' "$work/elsewhere" >"$work/config.json"
env -u DISPLAY -u WAYLAND_DISPLAY -u KAVLO_STORE_URL XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" \
  XDG_CONFIG_HOME="$work/config" "$root/bin/kavlo" --demo-when-empty --config "$work/config.json" \
  --data-dir "$work/configured" --headless --frames 1 >"$work/configured.txt" 2>&1 ||
  { cat "$work/configured.txt"; fail "the first start with a configuration"; }
[ -n "$(find "$work/elsewhere" -name '*.pdf' 2>/dev/null)" ] || fail "the demo's episodes are not in the configured bucket"
[ ! -d "$work/configured/bucket" ] || fail "the demo's files went to the data folder's bucket"

# Installed for one user: the install registers the scheme handler in that user's data folder.
home="$work/home"
cmake --install "$build" --prefix "$home/.local" >/dev/null
handler="$(env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/.local/share" \
  XDG_CONFIG_HOME="$home/.config" XDG_DATA_DIRS="$work/none" xdg-mime query default x-scheme-handler/kavlo)"
[ "$handler" = zod.idorir.kavlo.desktop ] || fail "xdg-mime names '$handler' for kavlo://"
echo "install tree: ok"
