#!/usr/bin/env bash
# Real-desktop scenario: minimising the main window while the setup dialog is open leaves the
# program reachable. The window stays minimised in the task bar, where a hidden window could not
# bring the dialog back, and the tray icon shows beside it; activating the window as a task bar
# does brings the dialog back, the icon goes, and a site added there reaches the file.
#
# usage: modal_minimise.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
start_program
open_setup

step "minimise the main window"
xdotool windowminimize "$main" || fail "xdotool could not minimise the main window"
iconic() { xprop -id "$main" WM_STATE 2>/dev/null | grep -q 'Iconic'; }
wait_for 5 iconic || fail "the main window was not minimised (WM_STATE: $(xprop -id "$main" WM_STATE))"
sleep 1
shot 01-minimised.png
wait_for 5 find_tray_icon || fail "no tray icon beside the minimised window"

step "bring the program back from the task bar"
xdotool windowactivate "$main" 2>/dev/null
wait_for 5 is_viewable "$main" || fail "the main window did not come back"
if ! wait_for 3 is_viewable "$setup"; then
    xdotool windowactivate "$setup" 2>/dev/null
fi
wait_for 5 is_viewable "$setup" || fail "the setup dialog did not come back"
wait_for 5 no_tray_icon || fail "the icon stayed after the window came back"
activate "$setup"
shot 02-back.png

step "add a site"
# The name box Text1 inside Frame1.
click_control "$setup" $((120 + 120)) $((120 + 720)) 2655 375
type_text "Back"
press Tab
type_text "back.example"
click_control "$setup" $((120 + 120)) $((120 + 2760)) 1455 375
wait_for 5 sites_count_is 1 || fail "the site was not added: $(cat "$work/folder/sites.ini" 2>/dev/null)"
grep -q '^URL 1=Back^http://back.example!' "$work/folder/sites.ini" ||
    fail "the added site is not in the file: $(tr '\r' ' ' <"$work/folder/sites.ini")"
click_control "$setup" $((120 + 3240)) $((5700 + 240)) 1215 375
wait_for 5 window_gone "$setup" || fail "\"&Cancel\" did not close the dialog"

step "end"
end_program
echo "desktop scenario passed; screenshots in $shots"
