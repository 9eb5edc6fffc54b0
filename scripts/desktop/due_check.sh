#!/usr/bin/env bash
# Real-desktop scenario: the countdown counts from the last check, kept in lastpass.ini.
#   1. Started when the last check ended 9 hours ago (8-hour interval), Korvane checks the sites
#      within a minute and records the new end.
#   2. Started again with a check 2 hours ago, it shows the 6 hours left and fetches nothing.
#
# usage: due_check.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
start_slow_server 0
write_sites "Page^http://127.0.0.1:$port/page!Sun, 13 Dec 2026 09:00:00 GMT"
record() { printf '[LASTPASS]\r\nEND=%d\r\n' "$1" >"$work/folder/lastpass.ini"; }
recorded() { sed -n 's/^END=\([0-9]*\).*/\1/p' "$work/folder/lastpass.ini"; }

step "a check overdue since an hour"
record $(($(date +%s) - 9 * 3600))
started=$(date +%s)
start_program
sleep 1
shot 01-overdue.png
requests_reach start 1 && fail "the overdue check started at once, not after the window was up"
wait_for 45 requests_reach done 1 || fail "no check started within a minute of the start"
recorded_since_start() { [ "$(recorded)" -ge "$started" ] 2>/dev/null; }
wait_for 10 recorded_since_start ||
    fail "the check's end was not recorded (lastpass.ini: $(tr '\r\n' '  ' <"$work/folder/lastpass.ini"))"
note "checked $(($(date +%s) - started)) s after the start; recorded $(recorded)"
shot 02-checked.png
end_program

step "a check two hours ago"
record $(($(date +%s) - 2 * 3600))
before=$(requests start)
start_program
sleep 3
shot 03-six-hours-left.png
[ "$(requests start)" = "$before" ] || fail "a check started although one ended two hours ago"
end_program
echo "desktop scenario passed; screenshots in $shots"
