#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a Linux desktop expects there: the
# program, a valid desktop entry, every icon size, valid AppStream metadata and the help page;
# and that the installed program keeps its files in the per-user data folder.
set -u
build=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

if ! cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
    cat "$work/install.log"; echo "FAIL cmake --install"; exit 1
fi

[ -x "$prefix/bin/korvane" ] && ok "bin/korvane" || fail "bin/korvane missing"

desktop=$prefix/share/applications/com.miravell.korvane.desktop
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
    ok "desktop-file-validate"
else
    fail "desktop-file-validate: $out"
fi
for line in 'Name=Korvane' 'Exec=korvane' 'Icon=korvane' 'Type=Application' 'Categories=Network;'; do
    grep -q "^$line" "$desktop" 2>/dev/null && ok "desktop entry: $line" || fail "desktop entry lacks $line"
done
grep -q '^GenericName=.' "$desktop" && grep -q '^Comment=.' "$desktop" \
    && ok "desktop entry: generic name and comment" || fail "desktop entry lacks GenericName or Comment"

for size in 16 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/korvane.png
    got=$(identify -format '%m %wx%h' "$icon" 2>/dev/null)
    [ "$got" = "PNG ${size}x${size}" ] && ok "icon $size" || fail "icon $size: '${got:-missing}'"
done

metainfo=$prefix/share/metainfo/com.miravell.korvane.metainfo.xml
if out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    ok "appstreamcli validate"
else
    fail "appstreamcli validate: $out"
fi
[ "$(grep -c '<caption>' "$metainfo")" -ge 2 ] && ok "screenshot captions" || fail "screenshot captions"
grep -q '<launchable type="desktop-id">com.miravell.korvane.desktop</launchable>' "$metainfo" \
    && ok "metainfo names the desktop entry" || fail "metainfo does not name the desktop entry"

[ -s "$prefix/share/korvane/Korvane.html" ] && ok "help page" || fail "help page missing"

# The installed program's folder is writable here, and still not where its files go.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" \
    XDG_DATA_HOME="$work/data" "$prefix/bin/korvane" --scan 2>&1)
status=$?
if [ $status -eq 0 ] && [ -d "$work/data/Korvane" ]; then
    ok "installed program uses the per-user data folder"
else
    fail "installed --scan: status $status, $out"
fi
extra=$(ls -A "$prefix/bin" | grep -vx korvane)
[ -z "$extra" ] && ok "nothing written beside the installed program" || fail "in bin: $extra"

echo "$failures failed"
[ "$failures" -eq 0 ]
