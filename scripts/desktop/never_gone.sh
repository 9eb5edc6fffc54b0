#!/usr/bin/env bash
# Real-desktop scenario: minimising the main window while another window of the program is open
# never leaves the program out of reach.
#   1. With the log viewer (modal) open, the window stays minimised in the task bar and the tray
#      icon shows as well; a double-click on the icon brings back the window and the viewer.
#   2. With Site Status (not modal) open, the window goes to the tray as usual; a double-click
#      brings it back.
#
# usage: never_gone.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
printf 'One^http://one.example/!Sun, 13 Dec 2026 09:00:00 GMT\r\n' >"$work/folder/log.txt"
start_program

iconic() { xprop -id "$main" WM_STATE 2>/dev/null | grep -q 'Iconic'; }
# in_task_bar: the window manager lists the window, and nothing asks a task bar to leave it out.
in_task_bar() {
    xprop -root _NET_CLIENT_LIST | grep -qi "$(printf '0x%x' "$main")" &&
        ! xprop -id "$main" _NET_WM_STATE | grep -q SKIP_TASKBAR
}
double_click_icon() {
    read -r icon_x icon_y icon_w icon_h _ <<<"$(geometry "$tray_icon")"
    xdotool mousemove $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) ||
        fail "xdotool could not move the pointer"
    sleep 0.2
    xdotool click --repeat 2 --delay 120 1 || fail "xdotool could not double-click the icon"
}

step "minimise with the log viewer open"
activate "$main"
# "View Log" (EmailMessage) inside Frame1, below the menu bar.
click_control "$main" $((120 + 2040)) 2400 1335 255 "$(menu_offset)"
wait_for 10 find_window "Log File" || fail "\"View Log\" opened no log viewer"
viewer=$found
xdotool windowminimize "$main" || fail "xdotool could not minimise the main window"
wait_for 5 iconic || fail "the main window was not minimised"
wait_for 5 find_tray_icon || fail "no tray icon while minimised with the log viewer open"
in_task_bar || fail "the minimised window has no task bar entry"
sleep 0.5
shot 01-minimised-with-viewer.png

step "double-click the icon"
double_click_icon
wait_for 10 is_viewable "$main" || fail "the double-click did not bring the main window back"
wait_for 10 is_viewable "$viewer" || fail "the log viewer did not come back with the window"
wait_for 10 no_tray_icon || fail "the icon stayed after the window came back"
sleep 0.5
shot 02-back-with-viewer.png
# "&Close" of the viewer.
activate "$viewer"
click_control "$viewer" 7800 2340 1455 375
wait_for 5 window_gone "$viewer" || fail "\"&Close\" did not close the viewer"

step "minimise with Site Status open"
activate "$main"
press alt+f
press t
wait_for 10 find_window "Site Status" || fail "File > Site Status opened no window"
status=$found
xdotool windowminimize "$main" || fail "xdotool could not minimise the main window"
wait_for 5 find_tray_icon || fail "no tray icon while minimised with Site Status open"
wait_for 5 is_hidden "$main" || fail "the main window did not go to the tray"
shot 03-tray-with-status.png
double_click_icon
wait_for 10 find_main || fail "the double-click did not bring the main window back"
wait_for 10 no_tray_icon || fail "the icon stayed after the window came back"
shot 04-back.png
activate "$status"
press alt+F4
wait_for 5 window_gone "$status" || fail "Alt+F4 did not close Site Status"

step "end"
end_program
echo "desktop scenario passed; screenshots in $shots"
