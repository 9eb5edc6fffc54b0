#!/usr/bin/env bash
# Real-desktop scenario: input during a scan is dropped, and a close ends the program at once.
#   1. While the last page of a scan loads (a page that has not changed, so the pass does not yield
#      after it), clicks on the greyed "Update" and Enter are given; after the pass no second pass
#      starts: one request per page, one line in the change log.
#   2. A second scan is closed with Alt+F4 while its page loads: the program ends at once, before
#      the page is answered, and the site list keeps what the first scan stored.
#
# usage: scan_input.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
start_slow_server 3
same=$(printf '%s' '<html><body><p>The same page every time</p></body></html>' | md5sum | awk '{print toupper($1)}')
write_sites "Slow page^http://127.0.0.1:$port/page!Sun, 13 Dec 2026 09:00:00 GMT" \
    "Same page^http://127.0.0.1:$port/same!$same"
start_program

step "a scan started with Enter"
activate "$main"
press Return
wait_for 10 requests_reach start 1 || fail "Enter started no scan"
wait_for 10 requests_reach start 2 || fail "the scan did not go on to the second page"

step "clicks on Update and Enter while the page loads"
for _ in 1 2; do
    # "Update" inside Frame1, below the menu bar.
    click_control "$main" $((120 + 5160)) 2400 1335 255 "$(menu_offset)"
    press Return
done
[ "$(requests done)" = 1 ] || fail "the last page was answered before the input was given; the test shows nothing"
shot 01-input-during-fetch.png
wait_for 10 requests_reach done 2 || fail "the pages were never answered"
# Time for a second pass to start, had the input been kept.
sleep 2
[ "$(requests start)" = 2 ] || fail "input given during the fetch started another pass ($(requests start) requests)"
lines=$(grep -c 'Slow page\^' "$work/folder/log.txt" 2>/dev/null)
[ "$lines" = 1 ] || fail "the change log holds $lines lines, expected one"
stored=$(sed -n 's/^URL 1=Slow page^[^!]*!\([0-9A-F]\{32\}\).*/\1/p' "$work/folder/sites.ini")
[ -n "$stored" ] || fail "the scan stored no digest: $(tr '\r' ' ' <"$work/folder/sites.ini")"
shot 02-after-scan.png

step "Alt+F4 while the next page loads"
activate "$main"
press Return
wait_for 10 requests_reach start 3 || fail "Enter after the pass started no scan"
closed=$(date +%s.%N)
press alt+F4
wait_for 10 sh -c "! kill -0 $program_pid 2>/dev/null" || fail "the program is still running after Alt+F4"
ended=$(date +%s.%N)
wait "$program_pid"
status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"
[ "$(requests done)" = 2 ] || fail "the program waited for the page before it ended"
note "ended $(awk -v a="$closed" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s after Alt+F4"
grep -q "^URL 1=Slow page^http://127.0.0.1:$port/page!$stored" "$work/folder/sites.ini" ||
    fail "the site list lost what the first scan stored: $(tr '\r' ' ' <"$work/folder/sites.ini")"
echo "desktop scenario passed; screenshots in $shots"
