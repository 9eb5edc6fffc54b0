#!/usr/bin/env bash
# Real-desktop scenario: Enter in the log viewer never deletes the change log.
# The viewer is opened with the main window's "View Log" button; Enter in its grid must neither
# delete log.txt nor close the viewer; "&Close" then closes it and the log is still there.
#
# usage: log_enter.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
printf 'One^http://one.example/!Sun, 13 Dec 2026 09:00:00 GMT\r\nTwo^http://two.example/!Sun, 13 Dec 2026 09:05:00 GMT\r\n' \
    >"$work/folder/log.txt"
log_before=$(md5sum <"$work/folder/log.txt")
start_program

step "open the log viewer"
activate "$main"
# "View Log" (EmailMessage) inside Frame1, below the menu bar.
click_control "$main" $((120 + 2040)) 2400 1335 255 "$(menu_offset)"
wait_for 10 find_window "Log File" || fail "\"View Log\" opened no log viewer"
viewer=$found
shot 01-log-viewer.png

step "Enter in the grid"
# A row of the grid "log" (its header row is about 20 pixels high).
click_at "$viewer" $(($(twips 120) + 60)) $(($(twips 120) + 32))
press Return
press KP_Enter
sleep 0.5
shot 02-after-enter.png
[ -e "$work/folder/log.txt" ] || fail "Enter in the log viewer's grid deleted log.txt"
[ "$(md5sum <"$work/folder/log.txt")" = "$log_before" ] || fail "log.txt changed"
is_viewable "$viewer" || fail "Enter closed the log viewer"

step "Close keeps the log"
click_control "$viewer" 7800 2340 1455 375
wait_for 5 window_gone "$viewer" || fail "\"&Close\" did not close the viewer"
[ "$(md5sum <"$work/folder/log.txt")" = "$log_before" ] || fail "log.txt changed after Close"

step "end"
end_program
echo "desktop scenario passed; screenshots in $shots"
