#!/usr/bin/env bash
# Real-desktop scenario: Shift+F10 opens the context menu wherever the Menu key does.
#   1. On the main window's list of changed sites, each key opens the list's menu; Esc closes it.
#   2. On the setup dialog's site grid, each key opens the site's menu; Esc closes it and the list
#      is left as it was.
#
# usage: menu_keys.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
write_sites "One^http://one.example/!x" "Two^http://two.example/!x"
sites_before=$(md5sum <"$work/folder/sites.ini")
start_program

# popup_count: the program's shown windows other than the main window and the setup dialog.
popup_count() { shown_windows | grep -vx -e "$main" -e "${setup:-none}" | wc -l; }
menu_open() { [ "$(popup_count)" -ge 1 ]; }
menu_closed() { [ "$(popup_count)" = 0 ]; }

# try_key <window> <key> <shot>: the key opens a menu over the window, and Esc closes it.
try_key() {
    menu_closed || fail "a menu was already open before $2"
    press "$2"
    wait_for 5 menu_open || fail "$2 opened no menu on $1"
    shot "$3"
    press Escape
    wait_for 5 menu_closed || fail "Esc did not close the menu that $2 opened on $1"
}

step "the list of changed sites"
activate "$main"
# The list List1 inside Frame1, below the menu bar.
click_control "$main" $((120 + 120)) $((0 + 240)) 8175 2010 "$(menu_offset)"
try_key "the list" shift+F10 01-list-shift-f10.png
try_key "the list" Menu 02-list-menu-key.png

step "the setup dialog's site grid"
open_setup
# The first data row of the grid "client" (Frame1 at 120,120; the grid at 120,1200 in it).
click_at "$setup" $(($(twips 240) + 40)) $(($(twips 1320) + 30))
try_key "the site grid" shift+F10 03-grid-shift-f10.png
try_key "the site grid" Menu 04-grid-menu-key.png
[ "$(md5sum <"$work/folder/sites.ini")" = "$sites_before" ] ||
    fail "opening and closing the menus changed the site list"
click_control "$setup" $((120 + 3240)) $((5700 + 240)) 1215 375
wait_for 5 window_gone "$setup" || fail "\"&Cancel\" did not close the dialog"
setup=""

step "end"
end_program
echo "desktop scenario passed; screenshots in $shots"
