#!/usr/bin/env bash
# Real-desktop scenario: after a pass that finds a change, the screen shows it. The list on screen
# holds the changed site and the countdown moves, with no menu opened and no window moved over the
# main window to make it paint: the pixels are read, not the widgets.
#
# usage: repaint.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
start_slow_server 0.5
# Several sites, so that the pass yields many times within one of its paint intervals.
records=()
for n in 1 2 3 4 5 6; do
    records+=("Changing page $n^http://127.0.0.1:$port/page$n!Sun, 13 Dec 2026 09:00:00 GMT")
done
write_sites "${records[@]}"
start_program

# crop <name> <left> <top> <width> <height>: a screenshot of a part of the main window's client
# area, placed in twips as designed (the changed-sites frame starts 120 twips in).
crop() {
    local x=$((main_x + $(twips "$2"))) y=$((main_y + $(menu_offset) + $(twips "$3")))
    import -window root -crop "$(twips "$4")x$(twips "$5")+${x}+${y}" +repage "$shots/$1" \
        2>/dev/null || fail "screenshot $1 could not be taken"
}
# The list's inside, clear of its border, and the countdown.
list_shot() { crop "$1" 300 300 4000 400; }
countdown_shot() { crop "$1" 6960 2760 1455 375; }

# list_shows_change: the list's pixels differ from those of the empty list.
list_shows_change() {
    list_shot list-now.png
    [ "$(pixels "$shots/list-now.png")" != "$(pixels "$shots/00-list-empty.png")" ]
}

step "the empty list before the pass"
activate "$main"
list_shot 00-list-empty.png
shot 00-before.png

step "a pass that finds the page changed"
press Return
wait_for 10 requests_reach done 6 || fail "pressing Enter did not fetch the pages"
wait_for 10 sh -c "! grep -q '09:00:00' '$work/folder/sites.ini'" ||
    fail "the pass did not store the page's new check value"

step "the list on screen shows the changed site"
# Nothing is done to the window meanwhile: no pointer move, no key, no menu.
wait_for 5 list_shows_change || {
    shot 01-not-repainted.png
    fail "the list on screen is still empty after the pass stored a change"
}
shot 01-after.png

step "the countdown on screen moves"
countdown_shot 02-countdown-a.png
sleep 2.5
countdown_shot 03-countdown-b.png
[ "$(pixels "$shots/02-countdown-a.png")" != "$(pixels "$shots/03-countdown-b.png")" ] ||
    fail "the countdown on screen stood still for 2.5 seconds"

step "end"
rm -f "$shots/list-now.png"
end_program
echo "desktop scenario passed; screenshots in $shots"
