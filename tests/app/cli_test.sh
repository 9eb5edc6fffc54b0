#!/usr/bin/env bash
# The command line works without a display: version, help, usage errors, a headless pass, and a
# clear line instead of a crash when no display is there.
set -u
korvane=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() { # name, expected status, actual status, output, pattern
    if [ "$3" -ne "$2" ]; then
        echo "FAIL $1: exit status $3, expected $2"; failures=$((failures + 1)); return
    fi
    if ! grep -qE -- "$5" <<< "$4"; then
        echo "FAIL $1: output does not match '$5':"; echo "$4"; failures=$((failures + 1)); return
    fi
    echo "ok   $1"
}

nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)

out=$("${nodisplay[@]}" "$korvane" --version 2>&1); check version 0 $? "$out" '^Korvane 3\.00$'
out=$("${nodisplay[@]}" "$korvane" --help 2>&1); check help 0 $? "$out" '--folder DIR'
out=$("${nodisplay[@]}" "$korvane" --bogus 2>&1); check unknown-option 2 $? "$out" 'unknown option: --bogus'
out=$("${nodisplay[@]}" "$korvane" --folder "$work/missing" 2>&1); check missing-folder 2 $? "$out" 'does not exist'
out=$("${nodisplay[@]}" "$korvane" --folder "$work" --scan 2>&1); check empty-scan 0 $? "$out" '^$'
out=$("${nodisplay[@]}" "$korvane" --folder "$work" 2>&1); check no-display 1 $? "$out" 'no display'
# A stale DISPLAY that nobody answers on: the same one line, no abort.
stale=:8731
while [ -e "/tmp/.X11-unix/X${stale#:}" ]; do stale=":$(( ${stale#:} + 1 ))"; done
out=$("${nodisplay[@]}" DISPLAY="$stale" "$korvane" --folder "$work" 2>&1); check stale-display 1 $? "$out" '^korvane: no display found \(nobody answers on DISPLAY=:[0-9]+\); .*--scan'
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || { echo "FAIL stale-display printed more than one line:"; echo "$out"; failures=$((failures + 1)); }
touch "$work/plain"
out=$("${nodisplay[@]}" "$korvane" --folder "$work/plain" 2>&1); check folder-is-a-file 2 $? "$out" 'is a file, not a folder'
rm -f "$work/plain"
[ ! -e "$work/kv.ini" ] && [ ! -e "$work/sites.ini" ] || { echo "FAIL files were written"; failures=$((failures + 1)); }

echo "$((8 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
