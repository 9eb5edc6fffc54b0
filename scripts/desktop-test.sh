#!/usr/bin/env bash
# Real-desktop test: runs the built program on a private X display with a window manager
# (openbox) and an XEmbed notification area (trayer), drives it with xdotool like a person would
# and checks what the screen shows:
#   1. the splash (445x320), then the main window "Korvane" at its fixed size;
#   2. minimising hides the window and puts an icon in the tray;
#   3. a double-click on the icon brings the window back to the front and removes the icon;
#   4. a scan that finds a change while the window is in the tray animates the icon;
#   5. closing the shown window shrinks it toward its top-left corner, then no icon and no
#      process remain.
# Screenshots of every step are left in the screenshot folder. On a failure the script names the
# step and what was wrong, and exits non-zero.
#
# usage: scripts/desktop-test.sh <path-to-korvane> <screenshot-dir>
set -uo pipefail

program=${1:?usage: desktop-test.sh <path-to-korvane> <screenshot-dir>}
shots=${2:?usage: desktop-test.sh <path-to-korvane> <screenshot-dir>}
here=$(cd "$(dirname "$0")" && pwd)

step_name="preparing"
pids=()
work=""

step() {
    step_name=$1
    echo "== $step_name ($(date +%T))"
}

note() { echo "   $(date +%T.%N | cut -c1-12) $*"; }

cleanup() {
    local pid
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

# --- tools ----------------------------------------------------------------------------------------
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
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER
# The page is fetched from 127.0.0.1 directly, never through a proxy.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy
export no_proxy='*' NO_PROXY='*'

# --- window geometry helpers ----------------------------------------------------------------------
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

tray_shot() {
    import -window root -crop "${tray_w}x${tray_h}+${tray_x}+${tray_y}" +repage "$shots/$1" \
        2>/dev/null || fail "screenshot $1 could not be taken"
}

# --- the desktop ----------------------------------------------------------------------------------
step "starting the X server, openbox and trayer"
# -noreset: the server must not restart (and refuse connections meanwhile) each time the last
# client, such as one of the probes below, disconnects.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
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

trayer --edge bottom --align right --widthtype pixel --width 64 --heighttype pixel --height 32 \
    --SetDockType true --SetPartialStrut true --expand false --transparent false \
    --tint 0x303030 >"$work/trayer.log" 2>&1 &
pids+=($!)
find_tray_panel() {
    tray_panel=$(xwininfo -root -tree 2>/dev/null |
        awk '/"panel": \("panel" "trayer"\)/ { print $1; exit }')
    [ -n "$tray_panel" ] && is_viewable "$tray_panel"
}
if ! wait_for 20 find_tray_panel; then
    kill -0 "${pids[-1]}" 2>/dev/null && state="running" || state="not running"
    fail "trayer's notification area did not appear (trayer $state; its output: $(cat "$work/trayer.log"); windows: $(xwininfo -root -tree 2>&1 | grep -ci trayer) of trayer)"
fi
read -r tray_x tray_y tray_w tray_h _ <<<"$(geometry "$tray_panel")"
note "notification area $tray_panel at ${tray_x},${tray_y} size ${tray_w}x${tray_h}"
tray_children_before=$(children "$tray_panel" | sort)
tray_shot 00-tray-empty.png
tray_empty=$(pixels "$shots/00-tray-empty.png")

# --- a slow web page and a site list that holds it as a new site ----------------------------------
step "starting the slow web server"
python3 "$here/desktop/slow_server.py" "$work/port" "$work/requests.log" 4 \
    >"$work/server.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/port" || fail "the web server did not start: $(cat "$work/server.log")"
port=$(cat "$work/port")
note "serving on 127.0.0.1:$port"
printf '[URL]\r\nURLCount=1\r\nURL 1=Slow page^http://127.0.0.1:%s/page!Sun, 13 Dec 2026 09:00:00 GMT\r\n' \
    "$port" >"$work/folder/sites.ini"

# --- 1. splash and main window --------------------------------------------------------------------
step "splash window"
QT_QPA_PLATFORM=xcb "$program" --folder "$work/folder" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

find_splash() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        read -r _ _ w h m <<<"$(geometry "$id")"
        if [ "$m" = "IsViewable" ] && [ "$w" = 445 ] && [ "$h" = 320 ]; then
            splash=$id
            return 0
        fi
    done
    return 1
}
wait_for 15 find_splash || fail "no 445x320 splash window appeared"
note "splash $splash: $(geometry "$splash")"
shot 01-splash.png

step "main window"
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
wait_for 15 find_main || fail "the main window \"Korvane\" did not appear"
wait_for 5 is_hidden "$splash" || fail "the splash is still shown next to the main window"
[ "$(xdotool getwindowname "$main")" = "Korvane" ] ||
    fail "the main window's caption is \"$(xdotool getwindowname "$main")\", not \"Korvane\""
read -r main_x main_y main_w main_h _ <<<"$(geometry "$main")"
note "main window $main at ${main_x},${main_y} size ${main_w}x${main_h}"
hints=$(xprop -id "$main" WM_NORMAL_HINTS)
min_size=$(sed -n 's/.*program specified minimum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
max_size=$(sed -n 's/.*program specified maximum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
[ -n "$min_size" ] && [ "$min_size" = "$max_size" ] && [ "$min_size" = "$main_w by $main_h" ] ||
    fail "the main window is not held at a fixed size (minimum \"$min_size\", maximum \"$max_size\", size ${main_w}x${main_h})"
shot 02-main-window.png
xdotool windowsize "$main" $((main_w + 200)) $((main_h + 150)) 2>/dev/null
sleep 0.5
read -r _ _ w h _ <<<"$(geometry "$main")"
[ "$w" = "$main_w" ] && [ "$h" = "$main_h" ] ||
    fail "the main window could be resized to ${w}x${h}; its fixed size is ${main_w}x${main_h}"

# --- 2. minimise to the tray ----------------------------------------------------------------------
# tray_icon: the window that docked into the notification area since the start.
find_tray_icon() {
    tray_icon=$(comm -13 <(echo "$tray_children_before") <(children "$tray_panel" | sort) | head -n1)
    [ -n "$tray_icon" ] && is_viewable "$tray_icon"
}
no_tray_icon() { [ "$(children "$tray_panel" | sort)" = "$tray_children_before" ]; }

minimise_to_tray() {
    xdotool windowminimize "$main" || fail "xdotool could not minimise the main window"
    wait_for 10 is_hidden "$main" || fail "the main window is still shown after minimising"
    wait_for 10 find_tray_icon || fail "no icon appeared in the notification area"
    read -r icon_x icon_y icon_w icon_h _ <<<"$(geometry "$tray_icon")"
    note "tray icon $tray_icon at ${icon_x},${icon_y} size ${icon_w}x${icon_h}"
}

step "minimise to the tray"
minimise_to_tray
sleep 0.5 # lets the icon paint
shot 03-in-tray.png
tray_shot 03-tray-area.png
tray_with_icon=$(pixels "$shots/03-tray-area.png")
[ "$tray_with_icon" != "$tray_empty" ] || fail "the notification area looks the same as without the icon"

# --- 3. double-click restores ---------------------------------------------------------------------
# Moves the pointer onto the icon's centre. (xdotool's --sync would wait in vain when the pointer
# is there already.)
point_at_icon() {
    xdotool mousemove $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) ||
        fail "xdotool could not move the pointer"
    sleep 0.2
}

restore_by_double_click() {
    point_at_icon
    xdotool click --repeat 2 --delay 120 1 || fail "xdotool could not double-click the icon"
    # Qt may give the window a new X window when it is shown again, so it is looked up afresh.
    wait_for 10 find_main || fail "the main window did not come back after a double-click"
    note "window $main shown again"
    wait_for 10 no_tray_icon || fail "the tray icon is still there after the window came back"
    note "tray icon gone"
}

step "single click and right click on the icon do nothing"
point_at_icon
xdotool click 1 || fail "xdotool could not click the icon"
sleep 0.6
xdotool click 3 || fail "xdotool could not right-click the icon"
sleep 0.6
is_hidden "$main" || fail "a single click or a right click brought the window back"
find_tray_icon || fail "a single click or a right click removed the tray icon"
xdotool key Escape 2>/dev/null # closes a menu, should one have opened against expectations
sleep 0.3

step "double-click on the icon"
restore_by_double_click
active_is_main() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ]; }
wait_for 5 active_is_main || fail "the restored window is not the active one (active: $(xdotool getactivewindow 2>/dev/null))"
if xprop -id "$main" _NET_WM_STATE | grep -q '_NET_WM_STATE_ABOVE'; then
    fail "the restored window stayed always-on-top"
fi
read -r _ _ w h _ <<<"$(geometry "$main")"
[ "$w" = "$main_w" ] && [ "$h" = "$main_h" ] || fail "the restored window is ${w}x${h}, not ${main_w}x${main_h}"
sleep 0.3
shot 04-restored.png

# --- 4. a scan with a change while in the tray animates the icon ---------------------------------
step "scan started with Enter, window minimised while the page loads"
xdotool windowactivate --sync "$main" 2>/dev/null
xdotool key --clearmodifiers Return || fail "xdotool could not press Enter"
wait_for 10 grep -q '^start /page' "$work/requests.log" ||
    fail "pressing Enter in the main window started no scan (no request for the page)"
minimise_to_tray
grep -q '^done /page' "$work/requests.log" &&
    fail "the page was fetched before the window got to the tray; the test cannot show the animation"
tray_shot 05-tray-before-change.png
before_change=$(pixels "$shots/05-tray-before-change.png")

step "the icon animates after the scan"
wait_for 15 grep -q '^done /page' "$work/requests.log" || fail "the page was never fetched to the end"
started=$(date +%s.%N)
declare -A seen=()
# Uneven gaps between the pictures, so that they cannot keep step with the 200 ms frames.
gaps=(0.05 0.31 0.12 0.07 0.26 0.18 0.09 0.35 0.15 0.02 0.22 0.11)
for n in $(seq 1 12); do
    name=$(printf '06-tray-animation-%02d.png' "$n")
    tray_shot "$name"
    seen[$(pixels "$shots/$name")]=1
    sleep "${gaps[n - 1]}"
done
distinct=${#seen[@]}
changed=0
for image in "${!seen[@]}"; do
    [ "$image" = "$before_change" ] || changed=$((changed + 1))
done
note "$distinct different images in 12 pictures of the tray; $changed differ from the icon before the scan"
if [ "$distinct" -lt 3 ] || [ "$changed" -lt 2 ]; then
    fail "the tray icon did not animate after the scan found a change (only $distinct different images)"
fi
is_hidden "$main" || fail "the main window came out of the tray during the animation"

step "the animation ends after eight seconds on a still image"
# The animation lasts 8 s from the end of the scan; wait it out with some margin.
until awk -v s="$started" -v now="$(date +%s.%N)" 'BEGIN { exit !(now - s > 9.5) }'; do
    sleep 0.2
done
tray_shot 07-tray-after-animation-1.png
sleep 0.6
tray_shot 07-tray-after-animation-2.png
after1=$(pixels "$shots/07-tray-after-animation-1.png")
after2=$(pixels "$shots/07-tray-after-animation-2.png")
[ "$after1" = "$after2" ] || fail "the tray icon still changes more than nine seconds after the scan"
[ "$after1" != "$before_change" ] ||
    fail "the icon went back to the window's own image; the animation ends on its first frame"

# --- 5. closing plays the shrink effect and leaves nothing behind --------------------------------
step "restore, then close the window"
restore_by_double_click
wait_for 5 active_is_main || fail "the restored window is not the active one"
sleep 0.3
shot 08-before-close.png
read -r main_x main_y main_w main_h _ <<<"$(geometry "$main")"
xdotool windowactivate --sync "$main" 2>/dev/null
xdotool key --clearmodifiers alt+F4 || fail "xdotool could not press Alt+F4"
# Watch the window's size while it shrinks; it is gone when the program ends.
: >"$work/shrink.log"
for ((t = 0; t < 400; t++)); do
    g=$(geometry "$main")
    [ -n "$g" ] || break
    echo "$g" >>"$work/shrink.log"
    if [ "$t" = 5 ]; then
        import -window root "$shots/09-closing.png" 2>/dev/null &
    fi
    kill -0 "$program_pid" 2>/dev/null || break
done
wait_for 10 sh -c "! kill -0 $program_pid 2>/dev/null" || fail "the program is still running after closing"
wait "$program_pid"
status=$?
cp "$work/shrink.log" "$shots/shrink-geometry.txt"
[ "$status" = 0 ] || fail "the program ended with status $status"
sizes=$(awk -v w="$main_w" -v h="$main_h" '$3 < w && $4 <= h && $5 == "IsViewable" { print $3 "x" $4 }' \
    "$work/shrink.log" | sort -u | wc -l)
moved=$(awk -v x="$main_x" -v y="$main_y" '$5 == "IsViewable" && ($1 != x || $2 != y)' "$work/shrink.log" | wc -l)
grown=$(awk -v w="$main_w" -v h="$main_h" '$5 == "IsViewable" && ($3 > w || $4 > h)' "$work/shrink.log" | wc -l)
note "$sizes shrunken sizes seen while closing; the smallest: $(sort -k3,3n "$work/shrink.log" | awk '{print $3 "x" $4; exit}')"
[ "$sizes" -ge 3 ] || fail "the window did not visibly shrink while closing (only $sizes smaller sizes seen)"
[ "$moved" = 0 ] || fail "the window's top-left corner moved while it shrank"
[ "$grown" = 0 ] || fail "the window grew while it shrank (snapped back to its fixed size)"

step "nothing left behind"
wait_for 5 no_tray_icon || fail "an icon is left in the notification area after the program ended"
[ -z "$(xdotool search --pid "$program_pid" 2>/dev/null)" ] || fail "windows of the program are left"
shot 10-after-exit.png
cp "$work/program.log" "$shots/program.log" 2>/dev/null

echo "desktop test passed; screenshots in $shots"
