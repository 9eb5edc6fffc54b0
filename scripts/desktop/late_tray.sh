#!/usr/bin/env bash
# Real-desktop scenario: a login where the program starts before the panel.
#   1. korvane --minimized with no notification area shows no window: it is minimised, not
#      mapped in its normal state;
#   2. once a notification area appears, the icon docks in it and still no window shows;
#   3. a double-click on the icon brings the window back.
#
# usage: late_tray.sh <path-to-korvane> <screenshot-dir>
late_tray=1
source "$(dirname "$0")/harness.sh"

desktop_begin

# no_window_for <seconds>: no window of the program is mapped during that time.
no_window_for() {
    local n
    for n in $(seq 1 $(($1 * 5))); do
        [ -z "$(shown_windows)" ] || fail "a window of the program is shown: $(shown_windows)"
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
        sleep 0.2
    done
}

step "starting minimised with no notification area"
QT_QPA_PLATFORM=xcb "$program" --folder "$work/folder" --minimized >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
wait_for 15 sh -c "xdotool search --pid $program_pid --name '^Korvane\$' >/dev/null 2>&1" ||
    fail "the program made no window"
no_window_for 4
shot 01-minimised.png

# find_program_icon: the program's window docked in the notification area ($tray_icon). The icon
# may dock before start_tray has taken the area's children, so it is found by its process.
find_program_icon() {
    local id docked
    docked=$(xwininfo -tree -id "$tray_panel" 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }')
    for id in $(xdotool search --pid "$program_pid" 2>/dev/null); do
        if grep -qix "$(printf '0x%x' "$id")" <<<"$docked" && is_viewable "$id"; then
            tray_icon=$id
            return 0
        fi
    done
    return 1
}

step "the notification area appears"
start_tray
wait_for 10 find_program_icon || fail "the icon did not dock once the notification area appeared"
note "tray icon $tray_icon"
no_window_for 2
shot 02-docked.png

step "a double-click on the icon brings the window back"
read -r icon_x icon_y icon_w icon_h _ <<<"$(geometry "$tray_icon")"
xdotool mousemove $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) ||
    fail "xdotool could not move the pointer"
sleep 0.2
xdotool click --repeat 2 --delay 120 1 || fail "xdotool could not double-click the icon"
wait_for 10 find_main || fail "the main window did not come back after a double-click"
wait_for 10 sh -c "! xwininfo -id $tray_icon 2>/dev/null | grep -q IsViewable" ||
    fail "the tray icon is still there after the window came back"
read -r main_x main_y main_w main_h _ <<<"$(geometry "$main")"
note "main window $main at ${main_x},${main_y} size ${main_w}x${main_h}"
shot 03-restored.png

step "end"
end_program
echo "desktop scenario passed; screenshots in $shots"
