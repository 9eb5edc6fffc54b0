#!/usr/bin/env bash
# Real-desktop scenario: a scan that finds a change while the window is in the tray tells the
# user. Without a notification service on a session bus the tray icon shows its own message;
# a click on that message brings the window back, as the double-click on the icon does.
#
# usage: change_notice.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
start_slow_server 4
write_sites "Slow page^http://127.0.0.1:$port/page!Sun, 13 Dec 2026 09:00:00 GMT"
start_program

# The program's shown windows other than the main window and its icon docked in the tray.
find_message() {
    local id docked
    docked=$(xwininfo -tree -id "$tray_panel" 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }')
    for id in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        grep -qix "$(printf '0x%x' "$id")" <<<"$docked" && continue
        [ "$id" != "$main" ] && is_viewable "$id" && message=$id && return 0
    done
    return 1
}

step "scan started, window minimised to the tray while the page loads"
activate "$main"
press Return
wait_for 10 requests_reach start 1 || fail "pressing Enter started no scan"
xdotool windowminimize "$main" || fail "xdotool could not minimise the main window"
wait_for 10 is_hidden "$main" || fail "the main window is still shown after minimising"
wait_for 10 find_tray_icon || fail "no icon appeared in the notification area"
requests_reach done 1 && fail "the page was fetched before the window got to the tray"
find_message && fail "a message is shown before the scan found anything"

step "the change is told in the tray's message"
wait_for 15 requests_reach done 1 || fail "the page was never fetched to the end"
wait_for 10 find_message || fail "no message appeared after the scan found a change"
read -r message_x message_y message_w message_h _ <<<"$(geometry "$message")"
note "message $message at ${message_x},${message_y} size ${message_w}x${message_h}"
sleep 0.5
shot 01-message.png
[ "$((message_y + message_h))" -le "$((tray_y + tray_h))" ] && [ "$((message_x + message_w))" -gt "$tray_x" ] ||
    fail "the message is not beside the notification area"
is_hidden "$main" || fail "the main window came out of the tray by itself"

step "a click on the message brings the window back"
click_at "$message" $((message_w / 2)) $((message_h / 2))
wait_for 10 find_main || fail "the main window did not come back after a click on the message"
wait_for 10 no_tray_icon || fail "the tray icon is still there after the window came back"
wait_for 5 window_gone "$message" || fail "the message is still shown"
shot 02-restored.png

step "end"
end_program
echo "desktop scenario passed; screenshots in $shots"
