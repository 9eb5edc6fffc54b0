#!/usr/bin/env bash
# Real-desktop scenario: starting at login.
#   1. korvane --minimized shows neither the splash nor the window and docks its icon in the tray;
#   2. a double-click on the icon brings the window back;
#   3. File > Start at Login writes the autostart entry, whose command, started as a session would
#      start it, again goes straight into the tray with the same folder;
#   4. unticking it removes the entry.
#
# usage: start_minimized.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
entry=$XDG_CONFIG_HOME/autostart/korvane.desktop

# start_minimized <command...>: starts the program and checks that it goes straight into the
# tray: an icon docks, and neither the splash nor the window shows, also not five seconds later,
# after the splash would have handed over to the window.
start_minimized() {
    QT_QPA_PLATFORM=xcb "$@" >"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=("$program_pid")
    wait_for 15 find_tray_icon || fail "no icon docked in the notification area"
    note "tray icon $tray_icon"
    for _ in $(seq 1 25); do
        [ -z "$(shown_windows)" ] || fail "a window of the program is shown: $(shown_windows)"
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
        sleep 0.2
    done
}

restore() {
    read -r icon_x icon_y icon_w icon_h _ <<<"$(geometry "$tray_icon")"
    xdotool mousemove $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) ||
        fail "xdotool could not move the pointer"
    sleep 0.2
    xdotool click --repeat 2 --delay 120 1 || fail "xdotool could not double-click the icon"
    wait_for 10 find_main || fail "the main window did not come back after a double-click"
    wait_for 10 no_tray_icon || fail "the tray icon is still there after the window came back"
    read -r main_x main_y main_w main_h _ <<<"$(geometry "$main")"
}

# File > Start at &Login, as a person would pick it.
toggle_start_at_login() {
    activate "$main"
    press alt+f
    press l
}

step "korvane --minimized goes straight into the tray"
start_minimized "$program" --minimized --folder "$work/folder"
shot 01-in-tray.png

step "a double-click on the icon brings the window back"
restore
shot 02-restored.png

step "File > Start at Login writes the autostart entry"
[ -e "$entry" ] && fail "an autostart entry exists before it was asked for"
toggle_start_at_login
wait_for 10 test -s "$entry" || fail "no autostart entry at $entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
note "Exec=$exec_line"
expected="$(readlink -f "$program") --minimized --folder $work/folder"
[ "$exec_line" = "$expected" ] || fail "the entry's command is \"$exec_line\", not \"$expected\""
end_program

step "the entry's command, as the session starts it, goes into the tray with the same folder"
read -r -a command <<<"$exec_line"
start_minimized "${command[@]}"
restore
toggle_start_at_login
wait_for 10 sh -c "! test -e '$entry'" || fail "unticking Start at Login left the entry at $entry"
shot 03-unticked.png
end_program

echo "desktop scenario passed; screenshots in $shots"
