#!/usr/bin/env bash
# Real-desktop scenario that takes the README's pictures: the main window after a check that
# found three changed pages, and the setup dialog with their sites. It checks that the check
# listed them; the pictures, main-window.png and setup-dialog.png, replace those in docs/ when
# the windows change.
#
# usage: readme_shots.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

# window_shot <window> <file>: the window with the frame the window manager draws around it.
window_shot() {
    import -frame -window "$1" "$shots/$2" 2>/dev/null || fail "screenshot $2 could not be taken"
}

desktop_begin
start_slow_server 0
write_sites "News^http://127.0.0.1:$port/news!new" \
    "Prices^http://127.0.0.1:$port/prices!new" \
    "Timetable^http://127.0.0.1:$port/timetable!new"
start_program

step "a check that finds three changed pages"
activate "$main"
press Return
wait_for 20 requests_reach done 3 || fail "the check did not fetch the three pages"
wait_for 10 grep -q "^URL 3=Timetable^[^!]*![0-9A-F]\{32\}" "$work/folder/sites.ini" ||
    fail "the check stored no digest for the last site"
sleep 1
window_shot "$main" main-window.png

step "the setup dialog"
open_setup
window_shot "$setup" setup-dialog.png
press alt+c
wait_for 5 window_gone "$setup" || fail "Alt+C did not cancel the setup dialog"

step "end"
end_program
echo "desktop scenario passed; screenshots in $shots"
