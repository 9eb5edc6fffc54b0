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
[ ! -e "$work/kv.ini" ] && [ ! -e "$work/sites.ini" ] || { echo "FAIL files were written"; failures=$((failures + 1)); }

echo "$((6 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
