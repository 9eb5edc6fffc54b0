#!/usr/bin/env bash
# Real-desktop scenario: the main window and the notification area.
#   1. the splash (445x320), then the main window "Korvane" at its fixed size;
#   2. minimising hides the window and puts an icon in the tray;
#   3. a double-click on the icon brings the window back to the front and removes the icon;
#   4. a scan that finds a change while the window is in the tray animates the icon;
#   5. closing the shown window shrinks it toward its top-left corner, then no icon and no
#      process remain.
#
# usage: tray.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
tray_shot 00-tray-empty.png
tray_empty=$(pixels "$shots/00-tray-empty.png")

# --- a slow web page and a site list that holds it as a new site ----------------------------------
start_slow_server 4
write_sites "Slow page^http://127.0.0.1:$port/page!Sun, 13 Dec 2026 09:00:00 GMT"
# Without a session bus the change's notification is the tray's own message, whose balloon
# points into the notification area; the icon's pictures are taken without it (change_notice.sh
# covers the message).
printf '[NOTIFY]\r\nSHOW=0\r\n' >"$work/folder/kv.ini"

# --- 1. splash and main window --------------------------------------------------------------------
start_program
shot 01-splash-then-main.png
[ "$(xdotool getwindowname "$main")" = "Korvane" ] ||
    fail "the main window's caption is \"$(xdotool getwindowname "$main")\", not \"Korvane\""
hints=$(xprop -id "$main" WM_NORMAL_HINTS)
min_size=$(sed -n 's/.*program specified minimum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
max_size=$(sed -n 's/.*program specified maximum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
[ -n "$min_size" ] && [ "$min_size" = "$max_size" ] && [ "$min_size" = "$main_w by $main_h" ] ||
    fail "the main window is not held at a fixed size (minimum \"$min_size\", maximum \"$max_size\", size ${main_w}x${main_h})"
shot 02-main-window.png
# Centred by its outer size, frame included, on the 1024x768 screen.
read -r left right top bottom <<<"$(xprop -id "$main" -notype _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
outer_x=$((main_x - left)) outer_y=$((main_y - top))
outer_w=$((main_w + left + right)) outer_h=$((main_h + top + bottom))
off_x=$((outer_x - (1024 - outer_w) / 2)) off_y=$((outer_y - (768 - outer_h) / 2))
[ "${off_x#-}" -le 1 ] && [ "${off_y#-}" -le 1 ] ||
    fail "the main window is ${off_x},${off_y} px off the centre (outer ${outer_w}x${outer_h} at ${outer_x},${outer_y})"
xdotool windowsize "$main" $((main_w + 200)) $((main_h + 150)) 2>/dev/null
sleep 0.5
read -r _ _ w h _ <<<"$(geometry "$main")"
[ "$w" = "$main_w" ] && [ "$h" = "$main_h" ] ||
    fail "the main window could be resized to ${w}x${h}; its fixed size is ${main_w}x${main_h}"

# --- 2. minimise to the tray ----------------------------------------------------------------------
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
