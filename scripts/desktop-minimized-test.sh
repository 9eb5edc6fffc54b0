#!/usr/bin/env bash
# Real-desktop test of starting at login: on a private X display with openbox and trayer,
#   1. korvane --minimized shows neither splash nor window and docks its icon in the tray;
#   2. a double-click on the icon brings the window back;
#   3. File > Start at Login writes the autostart entry, whose command, started as a session
#      would start it, again goes straight into the tray with the same folder;
#   4. unticking it removes the entry.
# Screenshots are left in the screenshot folder; a failure names the step and exits non-zero.
#
# usage: scripts/desktop-minimized-test.sh <path-to-korvane> <screenshot-dir>
set -uo pipefail

program=${1:?usage: desktop-minimized-test.sh <path-to-korvane> <screenshot-dir>}
shots=${2:?usage: desktop-minimized-test.sh <path-to-korvane> <screenshot-dir>}

step_name="preparing"
pids=()
work=""

step() {
    step_name=$1
    echo "== $step_name ($(date +%T))"
}
note() { echo "   $*"; }

cleanup() {
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 1 20); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    [ -n "$work" ] && [ -d "$work" ] && rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAILED at step \"$step_name\": $*" >&2
    [ -n "${DISPLAY:-}" ] && import -window root "$shots/minimized-failure.png" 2>/dev/null
    if [ -n "$work" ] && [ -s "$work/program.log" ]; then
        echo "--- program output ---" >&2
        cat "$work/program.log" >&2
    fi
    exit 1
}

# wait_for <seconds> <command...>: polls the command every tenth of a second until it succeeds.
wait_for() {
    local limit=$1 t
    shift
    for ((t = 0; t < limit * 10; t++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

for tool in Xvfb openbox trayer xdotool xwininfo xprop import; do
    command -v "$tool" >/dev/null 2>&1 ||
        fail "the tool \"$tool\" is missing (scripts/install-deps.sh installs it)"
done
[ -x "$program" ] || fail "no program at $program"
mkdir -p "$shots" || fail "cannot create the screenshot folder $shots"
rm -f "$shots"/minimized-*.png

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-minimized.XXXXXX") || fail "no temporary folder"
mkdir -p "$work/home" "$work/run" "$work/folder"
chmod 700 "$work/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
# No session bus: Qt then docks its icon into the XEmbed tray that trayer provides.
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER
entry=$XDG_CONFIG_HOME/autostart/korvane.desktop

# "x y width height mapstate" of a window's inside, in screen coordinates.
geometry() {
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF }
        /^ *Height:/ { h = $NF }
        /Map State:/ { m = $NF }
        END { if (w != "") print x, y, w, h, m }'
}
is_viewable() { [ "$(geometry "$1" | awk '{print $5}')" = "IsViewable" ]; }
children() {
    xwininfo -children -id "$1" 2>/dev/null |
        awk '/children:|child:/ { on = 1; next } on && $1 ~ /^0x/ { print $1 }'
}
shot() { import -window root "$shots/$1" 2>/dev/null || fail "screenshot $1 could not be taken"; }

step "starting the X server, openbox and trayer"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export DISPLAY
wait_for 10 xwininfo -root >/dev/null 2>&1 || fail "the display $DISPLAY does not answer"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    fail "openbox did not take over the display"
trayer --edge bottom --align right --widthtype pixel --width 64 --heighttype pixel --height 32 \
    --SetDockType true --SetPartialStrut true --expand false --transparent false \
    --tint 0x303030 >"$work/trayer.log" 2>&1 &
pids+=($!)
find_tray_panel() {
    tray_panel=$(xwininfo -root -tree 2>/dev/null |
        awk '/"panel": \("panel" "trayer"\)/ { print $1; exit }')
    [ -n "$tray_panel" ] && is_viewable "$tray_panel"
}
wait_for 20 find_tray_panel || fail "trayer's notification area did not appear"
tray_children_before=$(children "$tray_panel" | sort)

find_tray_icon() {
    tray_icon=$(comm -13 <(echo "$tray_children_before") <(children "$tray_panel" | sort) | head -n1)
    [ -n "$tray_icon" ] && is_viewable "$tray_icon"
}
no_tray_icon() { [ "$(children "$tray_panel" | sort)" = "$tray_children_before" ]; }
# The program's shown windows, apart from its icon docked inside the notification area.
shown_windows() {
    local id docked
    docked=$(xwininfo -tree -id "$tray_panel" 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }')
    for id in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        grep -qix "$(printf '0x%x' "$id")" <<<"$docked" && continue
        is_viewable "$id" && echo "$id"
    done
}
find_main() {
    main=$(xdotool search --onlyvisible --pid "$program_pid" --name '^Korvane$' 2>/dev/null | head -n1)
    [ -n "$main" ] && is_viewable "$main"
}
# start_minimized <command...>: starts the program and checks that it goes straight into the
# tray: an icon docks, and neither the splash nor the window shows, also not a little later,
# when the splash would have handed over to the window.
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
    xdotool mousemove $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) || fail "xdotool could not move"
    sleep 0.2
    xdotool click --repeat 2 --delay 120 1 || fail "xdotool could not double-click the icon"
    wait_for 10 find_main || fail "the main window did not come back after a double-click"
    wait_for 10 no_tray_icon || fail "the tray icon is still there after the window came back"
}
close_program() {
    xdotool windowactivate --sync "$main" 2>/dev/null
    xdotool key --clearmodifiers alt+F4 || fail "xdotool could not press Alt+F4"
    wait_for 10 sh -c "! kill -0 $program_pid 2>/dev/null" || fail "the program is still running"
    wait "$program_pid"
    local status=$?
    [ "$status" = 0 ] || fail "the program ended with status $status"
}
# Start at Login through the menu, as a person would: Alt+F opens File, L the entry.
toggle_start_at_login() {
    xdotool windowactivate --sync "$main" 2>/dev/null
    xdotool key --clearmodifiers alt+f || fail "xdotool could not open the File menu"
    sleep 0.5
    xdotool key --clearmodifiers l || fail "xdotool could not pick Start at Login"
}

step "korvane --minimized goes straight into the tray"
start_minimized "$program" --minimized --folder "$work/folder"
shot minimized-1-in-tray.png

step "a double-click on the icon brings the window back"
restore
shot minimized-2-restored.png

step "File > Start at Login writes the autostart entry"
[ -e "$entry" ] && fail "an autostart entry exists before it was asked for"
toggle_start_at_login
wait_for 10 test -s "$entry" || fail "no autostart entry at $entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
note "Exec=$exec_line"
expected="$(readlink -f "$program") --minimized --folder $work/folder"
[ "$exec_line" = "$expected" ] || fail "the entry's command is \"$exec_line\", not \"$expected\""
close_program

step "the entry's command, as the session starts it, goes into the tray with the same folder"
read -r -a command <<<"$exec_line"
start_minimized "${command[@]}"
restore
toggle_start_at_login
wait_for 10 sh -c "! test -e '$entry'" || fail "unticking Start at Login left the entry at $entry"
shot minimized-3-unticked.png
close_program

echo "desktop test of --minimized passed; screenshots in $shots"
