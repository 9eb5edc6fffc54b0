#!/usr/bin/env bash
# Builds the Debian package from the build folder and reads its control fields and file list.
set -u
build=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
        > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"; echo "FAIL cpack"; exit 1
fi
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL no package"; exit 1; }
[ "$(basename "$deb")" = "korvane_3.00_$(dpkg --print-architecture).deb" ] \
    && ok "file name $(basename "$deb")" || fail "file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korvane ] && ok "Package" || fail "Package: $(field Package)"
[ "$(field Version)" = 3.00 ] && ok "Version" || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] && ok "Architecture" \
    || fail "Architecture: $(field Architecture)"
grep -qE '^.+ <[^ @]+@[^ >]+>$' <<< "$(field Maintainer)" && ok "Maintainer" \
    || fail "Maintainer: $(field Maintainer)"
description=$(field Description)
[ "$(wc -l <<< "$description")" -ge 2 ] && grep -q 'web pages' <<< "$description" \
    && ok "Description: summary and text" || fail "Description: $description"
[ "$(awk 'length > 80' <<< "$description" | wc -l)" = 0 ] && ok "Description lines fit 80 columns" \
    || fail "Description has lines over 80 columns"
[ "$(field Section)" = net ] && ok "Section" || fail "Section: $(field Section)"
# dpkg-shlibdeps found the libraries the program links.
depends=$(field Depends)
for library in libqt6widgets6 libqt6dbus6 libcurl4 'libssl3|libssl1' libc6 libstdc\\+\\+6; do
    grep -qE "(^|, )($library)( |,|$)" <<< "$depends" && ok "Depends: $library" \
        || fail "Depends lacks $library: $depends"
done

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort > "$work/files"
sort > "$work/expected" <<LIST
./usr/bin/korvane
./usr/share/applications/com.miravell.korvane.desktop
./usr/share/icons/hicolor/128x128/apps/korvane.png
./usr/share/icons/hicolor/16x16/apps/korvane.png
./usr/share/icons/hicolor/24x24/apps/korvane.png
./usr/share/icons/hicolor/256x256/apps/korvane.png
./usr/share/icons/hicolor/32x32/apps/korvane.png
./usr/share/icons/hicolor/48x48/apps/korvane.png
./usr/share/icons/hicolor/64x64/apps/korvane.png
./usr/share/korvane/Korvane.html
./usr/share/metainfo/com.miravell.korvane.metainfo.xml
LIST
if diff -u "$work/expected" "$work/files"; then ok "file list"; else fail "file list"; fi

echo "$failures failed"
[ "$failures" -eq 0 ]
