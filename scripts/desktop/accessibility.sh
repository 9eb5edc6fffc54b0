#!/usr/bin/env bash
# Real-desktop scenario: the windows as a screen reader (Orca) reads them, through the AT-SPI
# registry on a private session bus. For the main window, Setup, the log viewer, Site Status,
# Changes, About and Help:
#   - every focusable control has a name, and no image is unnamed or hidden;
#   - nothing outside the visible window is reported as showing, and the main window's
#     off-screen helpers (the address box with its example addresses, the page box) are not in
#     the tree at all;
#   - list rows and grid cells are read with their text;
#   - Tab goes round the window's controls and never reaches one that cannot be seen.
#
# usage: accessibility.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"
on_private_bus "$@"

desktop_begin bus
a11y() { system_python "$harness_dir/a11y_check.py" "$@"; }

step "starting the accessibility bus and registry"
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || fail "no $launcher (scripts/install-deps.sh installs at-spi2-core)"
system_python -c 'import pyatspi' 2>/dev/null ||
    fail "python3-pyatspi is missing (scripts/install-deps.sh installs it)"
"$launcher" --launch-immediately >"$work/a11y-bus.log" 2>&1 &
pids+=($!)
a11y_bus_up() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1
}
wait_for 10 a11y_bus_up || fail "the accessibility bus did not start: $(cat "$work/a11y-bus.log")"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

start_slow_server 0
write_sites "Slow page^http://127.0.0.1:$port/page!Sun, 13 Dec 2026 09:00:00 GMT"
printf '[NOTIFY]\r\nSHOW=0\r\n[LOG]\r\nLOG=1\r\n' >"$work/folder/kv.ini"
start_program
program_is_read() { a11y tree "$program_pid" Korvane >/dev/null 2>&1; }
wait_for 20 program_is_read || fail "the registry does not list the program's main window"

# check_window <caption> [a11y_check options...]: reads the window's tree.
check_window() {
    local caption=$1 file
    shift
    file="$shots/tree-$(tr ' ' '-' <<<"$caption").txt"
    a11y tree "$program_pid" "$caption" "$@" >"$file" 2>&1 ||
        fail "the $caption window as a screen reader reads it: $(grep -E 'FAULT|no window|Error' "$file")"
    note "$caption: $(grep -c . "$file") objects read, no fault"
}

# check_tabs <caption> <presses>: Tab moves the focus only to named controls that can be seen.
check_tabs() {
    local caption=$1 presses=$2 at seen=()
    for ((i = 0; i < presses; i++)); do
        press Tab
        at=$(a11y focus "$program_pid" "$caption")
        seen+=("${at#*: }")
        case $at in
        "inside showing "*": "?*) ;;
        *) fail "Tab press $((i + 1)) in $caption reached \"$at\"" ;;
        esac
    done
    printf '%s\n' "${seen[@]}" >"$shots/tabs-$(tr ' ' '-' <<<"$caption").txt"
    note "$caption, Tab order: $(printf '%s | ' "${seen[@]}")"
}

step "the main window after a scan"
activate "$main"
press Return
wait_for 15 requests_reach done 1 || fail "the scan fetched nothing"
sleep 1
shot 01-main.png
check_window Korvane --expect-item "http://127.0.0.1:$port/page" \
    --absent "http://www.example.com/" --absent "Get"
check_tabs Korvane 6

# open_window <caption> <keys...>: opens a window of the program with keys pressed in the main
# window; sets $window.
open_window() {
    local caption=$1
    shift
    activate "$main"
    press "$@"
    wait_for 20 find_window "$caption" || fail "the $caption window did not open"
    window=$found
    sleep 0.5
    shot "$(tr ' ' '-' <<<"$caption").png"
}
close_window() {
    activate "$window"
    press "${1:-Escape}"
    wait_for 10 window_gone "$window" || fail "the window $window did not close"
}

step "Setup"
open_window Setup alt+f s
check_window Setup --expect-item "Slow page" --expect-item "http://127.0.0.1:$port/page"
check_tabs Setup 12
close_window alt+c

step "the log viewer"
click_control "$main" $((120 + 2040)) 2400 1335 255 "$(menu_offset)"
wait_for 20 find_window "Log File" || fail "the log viewer did not open"
window=$found
sleep 0.5
shot log-file.png
check_window "Log File" --expect-item "Slow page"
check_tabs "Log File" 4
close_window

step "Site Status"
open_window "Site Status" alt+f t
check_window "Site Status" --expect-item "Slow page"
check_tabs "Site Status" 3
close_window

step "Changes"
# The first row of the changed sites, then Ctrl+D as the list's menu offers it.
click_control "$main" $((120 + 120)) 240 8175 225 "$(menu_offset)"
open_window Changes ctrl+d
check_window Changes
check_tabs Changes 4
close_window

step "About"
open_window About alt+h a
check_window About
close_window

step "Help"
open_window "Korvane Help" alt+h Return
check_window "Korvane Help"
check_tabs "Korvane Help" 2
close_window alt+F4

end_program
echo "desktop scenario passed; screenshots in $shots"
