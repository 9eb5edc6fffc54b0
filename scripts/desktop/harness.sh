#!/usr/bin/env bash
# Shared harness of the real-desktop scenarios: a private X display with a window manager
# (openbox) and an XEmbed notification area (trayer), the built program started on its own
# folder, and helpers to find its windows, click at a control's place, press keys and take
# screenshots. A scenario sources this file, calls desktop_begin and then drives the program.
#
# A scenario is run as: bash <scenario>.sh <path-to-korvane> <screenshot-dir>
# DESKTOP_SCREEN (width x height, 1024x768 unless set) sizes the display; QT_SCALE_FACTOR, when
# set, reaches the program.
set -uo pipefail

program=${1:?usage: <scenario>.sh <path-to-korvane> <screenshot-dir>}
shots=${2:?usage: <scenario>.sh <path-to-korvane> <screenshot-dir>}
harness_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

step_name="preparing"
pids=()
work=""
program_pid=""
main=""
splash=""

step() {
    step_name=$1
    echo "== $step_name ($(date +%T))"
}

note() { echo "   $(date +%T.%N | cut -c1-12) $*"; }

cleanup() {
    local pid i
    # Newest first: the program before the desktop it runs on.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
        fi
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 1 20); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if [ -n "$work" ] && [ -d "$work" ]; then
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAILED at step \"$step_name\": $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$shots/failure.png" 2>/dev/null &&
            echo "   screen at the failure: $shots/failure.png" >&2
    fi
    if [ -n "$work" ] && [ -s "$work/program.log" ]; then
        echo "--- program output ---" >&2
        cat "$work/program.log" >&2
        cp "$work/program.log" "$shots/program.log" 2>/dev/null
    fi
    exit 1
}

# wait_for <seconds> <command...>: polls the command every tenth of a second until it succeeds.
wait_for() {
    local limit=$1
    shift
    local tries=$((limit * 10))
    for ((t = 0; t < tries; t++)); do
        if "$@"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# --- window geometry ------------------------------------------------------------------------------
# geometry <window>: "x y width height mapstate" of the window's inside, in screen coordinates.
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
is_hidden() { ! is_viewable "$1"; }

# children <window>: the ids of the window's direct children, one per line.
children() {
    xwininfo -children -id "$1" 2>/dev/null |
        awk '/children:|child:/ { on = 1; next } on && $1 ~ /^0x/ { print $1 }'
}

# A hash of the pixels of a picture, not of the file.
pixels() { identify -format '%#' "$1" 2>/dev/null; }

shot() { import -window root "$shots/$1" 2>/dev/null || fail "screenshot $1 could not be taken"; }

# --- the desktop ----------------------------------------------------------------------------------
# desktop_begin [statusnotifier|bus]: checks the tools, makes the work folder (the program's folder
# is $work/folder) and starts the X server, openbox and trayer. With "statusnotifier" there is no
# XEmbed tray, and the session bus the scenario runs on (a private one, see on_private_bus) stays,
# for a stand-in StatusNotifierWatcher to show the icon; with "bus" that bus stays as well, beside
# the XEmbed tray.
desktop_begin() {
    local tool tray_kind=${1:-xembed}
    for tool in Xvfb openbox trayer xdotool xwininfo xprop import identify python3; do
        command -v "$tool" >/dev/null 2>&1 ||
            fail "the tool \"$tool\" is missing (scripts/install-deps.sh installs it)"
    done
    [ -x "$program" ] || fail "no program at $program"
    mkdir -p "$shots" || fail "cannot create the screenshot folder $shots"
    rm -f "$shots"/*.png "$shots/program.log"

    work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-desktop.XXXXXX") || fail "no temporary folder"
    mkdir -p "$work/home" "$work/run" "$work/folder"
    chmod 700 "$work/run"
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
    # No session bus: Qt then docks its icon into the XEmbed tray that trayer provides.
    [ "$tray_kind" != xembed ] || unset DBUS_SESSION_BUS_ADDRESS
    unset WAYLAND_DISPLAY SESSION_MANAGER
    # Pages are fetched from 127.0.0.1 directly, never through a proxy.
    unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy
    export no_proxy='*' NO_PROXY='*'

    step "starting the X server, openbox and trayer"
    # -noreset: the server must not restart (and refuse connections meanwhile) each time the last
    # client, such as one of the probes below, disconnects.
    Xvfb -displayfd 3 -screen 0 "${DESKTOP_SCREEN:-1024x768}x24" -nolisten tcp -noreset \
        3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
    export DISPLAY
    note "display $DISPLAY"
    wait_for 10 xwininfo -root >/dev/null 2>&1 || fail "the display $DISPLAY does not answer"

    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
        fail "openbox did not take over the display: $(cat "$work/openbox.log")"

    if [ "$tray_kind" = statusnotifier ]; then
        return 0
    fi
    # A scenario that sets late_tray=1 before desktop_begin starts the notification area itself
    # later, with start_tray.
    [ "${late_tray:-0}" = 1 ] || start_tray
}

# start_tray: starts trayer's XEmbed notification area and waits for it ($tray_panel).
start_tray() {
    trayer --edge bottom --align right --widthtype pixel --width 64 --heighttype pixel --height 32 \
        --SetDockType true --SetPartialStrut true --expand false --transparent false \
        --tint 0x303030 >"$work/trayer.log" 2>&1 &
    pids+=($!)
    if ! wait_for 20 find_tray_panel; then
        local state
        kill -0 "${pids[-1]}" 2>/dev/null && state="running" || state="not running"
        fail "trayer's notification area did not appear (trayer $state; its output: $(cat "$work/trayer.log"))"
    fi
    read -r tray_x tray_y tray_w tray_h _ <<<"$(geometry "$tray_panel")"
    note "notification area $tray_panel at ${tray_x},${tray_y} size ${tray_w}x${tray_h}"
    tray_children_before=$(children "$tray_panel" | sort)
}

# on_private_bus "$@": run first in a scenario, it starts the scenario again on a private session
# bus of its own (dbus-run-session), which ends with it.
on_private_bus() {
    if [ -z "${KORVANE_PRIVATE_BUS:-}" ]; then
        command -v dbus-run-session >/dev/null 2>&1 ||
            fail "the tool \"dbus-run-session\" is missing (scripts/install-deps.sh installs it)"
        exec env KORVANE_PRIVATE_BUS=1 dbus-run-session \
            --config-file="$harness_dir/../../tests/support/private-session-bus.conf" -- bash "$0" "$@"
    fi
}

# The system's python3, which has the Debian packages' modules (python3-dbus, python3-gi,
# python3-pyatspi), also where another python3 comes first on the PATH.
system_python() {
    if [ -x /usr/bin/python3 ]; then /usr/bin/python3 "$@"; else python3 "$@"; fi
}

find_tray_panel() {
    tray_panel=$(xwininfo -root -tree 2>/dev/null |
        awk '/"panel": \("panel" "trayer"\)/ { print $1; exit }')
    [ -n "$tray_panel" ] && is_viewable "$tray_panel"
}

tray_shot() {
    import -window root -crop "${tray_w}x${tray_h}+${tray_x}+${tray_y}" +repage "$shots/$1" \
        2>/dev/null || fail "screenshot $1 could not be taken"
}

# tray_icon: the window that docked into the notification area since the start.
find_tray_icon() {
    tray_icon=$(comm -13 <(echo "$tray_children_before") <(children "$tray_panel" | sort) | head -n1)
    [ -n "$tray_icon" ] && is_viewable "$tray_icon"
}
no_tray_icon() { [ "$(children "$tray_panel" | sort)" = "$tray_children_before" ]; }

# start_slow_server <delay>: a web server on 127.0.0.1:$port that answers every page after delay
# seconds with a text that differs per request; $work/requests.log notes each request's start and
# end.
start_slow_server() {
    step "starting the slow web server"
    python3 "$harness_dir/slow_server.py" "$work/port" "$work/requests.log" "$1" \
        >"$work/server.log" 2>&1 &
    pids+=($!)
    wait_for 10 test -s "$work/port" || fail "the web server did not start: $(cat "$work/server.log")"
    port=$(cat "$work/port")
    : >>"$work/requests.log"
    note "serving on 127.0.0.1:$port"
}

# requests <start|done>: how many page requests have started or been answered.
requests() { grep -c "^$1 " "$work/requests.log" 2>/dev/null; }
# requests_reach <start|done> <n>: at least n requests have started or been answered.
requests_reach() { [ "$(requests "$1")" -ge "$2" ]; }

# write_sites <name^address!check>...: the site list file as the program writes it.
write_sites() {
    local n=0 record
    {
        printf '[URL]\r\nURLCount=%d\r\n' "$#"
        for record in "$@"; do
            n=$((n + 1))
            printf 'URL %d=%s\r\n' "$n" "$record"
        done
    } >"$work/folder/sites.ini"
}

# --- the program ----------------------------------------------------------------------------------
# start_program: starts it on $work/folder and waits for the main window ($main) after the splash.
start_program() {
    step "starting the program"
    QT_QPA_PLATFORM=xcb "$program" --folder "$work/folder" >"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=("$program_pid")
    wait_for 15 find_splash || fail "no 445x320 splash window appeared"
    wait_for 15 find_main || fail "the main window \"Korvane\" did not appear"
    wait_for 5 is_hidden "$splash" || fail "the splash is still shown next to the main window"
    read -r main_x main_y main_w main_h _ <<<"$(geometry "$main")"
    note "main window $main at ${main_x},${main_y} size ${main_w}x${main_h}"
}

# scaled <n>: the screen pixels of n of the program's pixels at QT_SCALE_FACTOR.
scaled() { awk -v n="$1" -v f="${QT_SCALE_FACTOR:-1}" 'BEGIN { printf "%d", n * f }'; }

find_splash() {
    local id w h m
    for id in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        read -r _ _ w h m <<<"$(geometry "$id")"
        if [ "$m" = "IsViewable" ] && [ "$w" = "$(scaled 445)" ] && [ "$h" = "$(scaled 320)" ]; then
            splash=$id
            return 0
        fi
    done
    return 1
}

# The splash has no caption of its own, so X shows the program's name on it as well.
find_main() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$program_pid" --name '^Korvane$' 2>/dev/null); do
        if [ "$id" != "$splash" ] && is_viewable "$id"; then
            main=$id
            return 0
        fi
    done
    return 1
}

# find_window <caption>: sets $found to the program's shown window with that caption.
find_window() {
    local id
    found=""
    for id in $(xdotool search --onlyvisible --pid "$program_pid" --name "^$1\$" 2>/dev/null); do
        # The search also matches on other names a window carries; the caption must be the one.
        if [ "$id" != "$main" ] && [ "$id" != "$splash" ] &&
            [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && is_viewable "$id"; then
            found=$id
            return 0
        fi
    done
    return 1
}

# shown_windows: the program's windows mapped on screen, one id a line, apart from its icon docked
# in an XEmbed notification area (when there is one).
shown_windows() {
    local id docked=""
    [ -n "${tray_panel:-}" ] &&
        docked=$(xwininfo -tree -id "$tray_panel" 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }')
    for id in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        grep -qix "$(printf '0x%x' "$id")" <<<"$docked" && continue
        is_viewable "$id" && echo "$id"
    done
}

# window_gone <id>: the window is no longer shown.
window_gone() { ! is_viewable "$1"; }

# twips <n>: the pixels of a designed length in twips, as the program converts it.
twips() { echo $(($1 / 15)); }

# click_at <window> <x> <y>: a left click at a place inside the window, in pixels from the top
# left of its inside.
click_at() {
    xdotool mousemove --window "$1" "$2" "$3" || fail "xdotool could not move the pointer"
    sleep 0.15
    xdotool click 1 || fail "xdotool could not click"
    sleep 0.2
}

# click_control <window> <left> <top> <width> <height> [<top offset in pixels>]: clicks the middle
# of a control placed in twips inside the window's client area; the offset is the height of a
# menu bar above that area.
click_control() {
    local x=$(($(twips "$2") + $(twips "$4") / 2))
    local y=$(($(twips "$3") + $(twips "$5") / 2 + ${6:-0}))
    click_at "$1" "$x" "$y"
}

# press <keys...>: keys as xdotool names them, to the window that has the focus.
press() {
    xdotool key --clearmodifiers --delay 80 "$@" || fail "xdotool could not press $*"
    sleep 0.2
}

# type_text <text>: types into the focused box.
type_text() {
    xdotool type --clearmodifiers --delay 20 "$1" || fail "xdotool could not type"
    sleep 0.2
}

activate() { xdotool windowactivate --sync "$1" 2>/dev/null; sleep 0.2; }

# The main window's menu bar sits above its designed client area of 3300 twips.
menu_offset() { echo $((main_h - $(twips 3300))); }

# open_setup: opens the setup dialog from the main window's "&File" menu; sets $setup.
open_setup() {
    activate "$main"
    press alt+f
    press s
    wait_for 20 find_window Setup || fail "the setup dialog did not open"
    setup=$found
    note "setup dialog $setup: $(geometry "$setup")"
}

# end_program: closes the main window with Alt+F4 and waits for the program to end with status 0.
end_program() {
    activate "$main"
    press alt+F4
    wait_for 15 sh -c "! kill -0 $program_pid 2>/dev/null" || fail "the program is still running after closing"
    wait "$program_pid"
    local status=$?
    [ "$status" = 0 ] || fail "the program ended with status $status"
    cp "$work/program.log" "$shots/program.log" 2>/dev/null
}

# sites_count: the count in the site list file.
sites_count() { sed -n 's/^URLCount=\([0-9]*\).*/\1/p' "$work/folder/sites.ini" | head -n1; }
# sites_count_is <n>: the file holds that count.
sites_count_is() { [ "$(sites_count)" = "$1" ]; }
