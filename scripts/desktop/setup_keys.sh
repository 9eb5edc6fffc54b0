#!/usr/bin/env bash
# Real-desktop scenario: in the setup dialog no key presses a button by accident.
#   1. Enter in the name and address boxes adds nothing (no default button); Esc keeps the dialog.
#   2. After "&Remove" disables itself, the next Enter or Space does not reach "C&lear": one site
#      is removed, the others stay.
#
# usage: setup_keys.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
write_sites "One^http://one.example/!x" "Two^http://two.example/!x" "Three^http://three.example/!x"
sites_before=$(md5sum <"$work/folder/sites.ini")
start_program
open_setup
shot 01-setup.png

step "Enter in the boxes"
# The dialog opens with the focus in the name box.
type_text "Four"
press Return
press Tab
type_text "four.example"
press Return
press KP_Enter
press Escape
sleep 0.3
shot 02-after-enter.png
is_viewable "$setup" || fail "Esc or Enter closed the setup dialog"
[ "$(md5sum <"$work/folder/sites.ini")" = "$sites_before" ] ||
    fail "Enter in a box changed the site list: $(tr '\r' ' ' <"$work/folder/sites.ini")"

step "Remove, then Enter and Space"
# The first data row of the grid "client" (Frame1 at 120,120; the grid at 120,1200 in it).
click_at "$setup" $(($(twips 240) + 40)) $(($(twips 1320) + 30))
click_control "$setup" $((120 + 2160)) $((120 + 2760)) 1455 375
wait_for 5 sites_count_is 2 || fail "\"&Remove\" did not remove a site (count $(sites_count))"
press Return
press space
press Return
sleep 0.3
shot 03-after-remove.png
[ "$(sites_count)" = 2 ] ||
    fail "a key after \"&Remove\" changed the list (count $(sites_count)): it reached another button"
grep -q '^URL 2=' "$work/folder/sites.ini" || fail "the remaining sites were lost"

step "Cancel"
click_control "$setup" $((120 + 3240)) $((5700 + 240)) 1215 375
wait_for 5 window_gone "$setup" || fail "\"&Cancel\" did not close the dialog"
[ "$(sites_count)" = 2 ] || fail "the list changed on Cancel"

step "end"
end_program
echo "desktop scenario passed; screenshots in $shots"
