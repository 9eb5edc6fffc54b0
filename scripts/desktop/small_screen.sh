#!/usr/bin/env bash
# Real-desktop scenario: at scale 2 on a 1366x768 screen, where Setup's designed 391x434 would be
# 782x868 pixels, Setup and the Page Filter window open wholly on the screen, and their buttons
# are reached: Cancel by the mouse after scrolling, the Page Filter's by the keyboard.
#
# usage: small_screen.sh <path-to-korvane> <screenshot-dir>
export DESKTOP_SCREEN=1366x768 QT_SCALE_FACTOR=2
source "$(dirname "$0")/harness.sh"

# on_screen <window>: the window, its title bar and frame included, lies on the screen.
on_screen() {
    local x y w h top
    read -r x y w h _ <<<"$(geometry "$1")"
    # The frame openbox puts around the inside: its title bar above, a border on each side.
    top=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | awk -F'[=,]' '{ print $4 + 0 }')
    note "inside at $x,$y size ${w}x$h, title bar $top"
    [ "$x" -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + w)) -le 1366 ] && [ $((y + h)) -le 768 ]
}

desktop_begin
write_sites "One^http://127.0.0.1:9/one!x" "Two^http://127.0.0.1:9/two!x"
start_program

open_setup
wait_for 5 on_screen "$setup" || fail "Setup does not lie on the screen: $(geometry "$setup")"
shot 01-setup.png

step "Page Filter from the grid's menu"
# From the name box to the grid, its first row, then the menu and its "&Filter...".
press Tab Tab
press Down Home
press shift+F10
press f
wait_for 20 find_window "Page Filter" || fail "the Page Filter window did not open"
filter=$found
wait_for 5 on_screen "$filter" || fail "Page Filter does not lie on the screen: $(geometry "$filter")"
shot 02-page-filter.png
press Escape
wait_for 5 window_gone "$filter" || fail "Esc did not close the Page Filter window"

step "Cancel in Setup after scrolling to it"
activate "$setup"
read -r sx sy sw sh _ <<<"$(geometry "$setup")"
# The wheel over the dialog scrolls its controls to their end.
xdotool mousemove --window "$setup" $((sw / 2)) $((sh / 2))
for _ in $(seq 1 15); do xdotool click 5; done
sleep 0.3
shot 03-setup-scrolled.png
# Cancel's middle: 264 of the designed 391 pixels across, 26 above the designed bottom edge.
click_at "$setup" $((sw * 264 / 391)) $((sh - $(scaled 26)))
wait_for 5 window_gone "$setup" || fail "Cancel could not be clicked after scrolling"

step "end"
end_program
echo "desktop scenario passed; screenshots in $shots"
