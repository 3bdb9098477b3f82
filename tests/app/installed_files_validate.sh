#!/usr/bin/env bash
# Installs the build into a fresh DESTDIR and checks what a desktop reads from it: the desktop
# entry and the AppStream metainfo pass their validators, every icon size is there under the name
# the entry gives, the manual pages read, and the installed program answers --help and --version
# without a display.
#   installed_files_validate.sh BUILD_DIR
set -euo pipefail

build="$1"
dest="$(mktemp -d)"
trap 'rm -rf "$dest"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
share="$dest/usr/share"

desktop-file-validate "$share/applications/ostrel.desktop" || fail "the desktop entry does not validate"
grep -qx 'Icon=ostrel' "$share/applications/ostrel.desktop" || fail "the entry names another icon"
grep -qx 'MimeType=x-scheme-handler/mailto;' "$share/applications/ostrel.desktop" || fail "no mailto: handler"
appstreamcli validate --no-net "$share/metainfo/org.ostrel.Ostrel.metainfo.xml" >/dev/null ||
    fail "the metainfo does not validate: $(appstreamcli validate --no-net "$share/metainfo/org.ostrel.Ostrel.metainfo.xml")"
grep -q "<release version=\"$("$dest/usr/bin/ostrel" --version | cut -d' ' -f2)\"" \
    "$share/metainfo/org.ostrel.Ostrel.metainfo.xml" || fail "the metainfo's release is not the program's version"

[[ -f "$share/icons/hicolor/scalable/apps/ostrel.svg" ]] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
    icon="$share/icons/hicolor/${size}x${size}/apps/ostrel.png"
    [[ -f "$icon" ]] || fail "no ${size}x${size} icon"
    file "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon is not $size x $size: $(file "$icon")"
done

for page in ostrel ostrel-box; do
    warnings="$(LC_ALL=C.UTF-8 man --warnings -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
    [[ -z "$warnings" ]] || fail "the manual page $page(1) has faults: $warnings"
done
[[ -f "$share/doc/ostrel/copyright" ]] || fail "no copyright file"

env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$dest/usr/bin/ostrel" --help | grep -q -- '--env <file>' ||
    fail "the installed program gives no help without a display"
echo "installed files validate"
