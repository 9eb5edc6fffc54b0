#!/usr/bin/env bash
# Real-desktop scenario: a desktop whose panel shows tray icons as StatusNotifierItems over D-Bus
# (Plasma, GNOME's AppIndicator extension, most Wayland panels), with no XEmbed tray. A stand-in
# watcher on a private session bus plays the panel and sends what it sends for a click.
#   1. korvane --minimized registers an item titled Korvane, with no menu, and shows no window;
#   2. the item's activation (a click in the panel) brings the window back and removes the item;
#      the context menu request and the middle click do nothing;
#   3. minimising hides the window into a new item, and a second activation brings it back;
#   4. a scan that finds a change while the window is in the tray animates the item's icon, one
#      icon update per frame, and the icon then stays still;
#   5. closing the shown window ends the program and leaves no item behind.
#
# usage: status_notifier.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"
on_private_bus "$@"

desktop_begin statusnotifier
sni() { system_python "$harness_dir/sni_watcher.py" "$@"; }

step "starting the stand-in StatusNotifierWatcher"
: >"$work/sni.log"
system_python "$harness_dir/sni_watcher.py" serve "$work/sni.log" >"$work/watcher.log" 2>&1 &
pids+=($!)
wait_for 10 grep -qx ready "$work/sni.log" || fail "the watcher did not start: $(cat "$work/watcher.log")"

start_slow_server 4
write_sites "Slow page^http://127.0.0.1:$port/page!Sun, 13 Dec 2026 09:00:00 GMT"
# The change's desktop notification is not what this scenario looks at (change_notice.sh is).
printf '[NOTIFY]\r\nSHOW=0\r\n' >"$work/folder/kv.ini"

registered() { grep -c '^registered ' "$work/sni.log"; }
unregistered() { grep -c '^unregistered ' "$work/sni.log"; }
# item_is_registered <n>: the n-th item has registered and is still on the bus.
item_is_registered() { [ "$(registered)" -ge "$1" ] && [ -n "$(sni items)" ]; }
no_item() { [ -z "$(sni items)" ]; }
# wait_for_item <n>: waits for the n-th registration and sets $item to the item's service name.
wait_for_item() {
    wait_for 15 item_is_registered "$1" || fail "no item registered with the watcher (registration $1)"
    item=$(grep '^registered ' "$work/sni.log" | tail -n1 | cut -d' ' -f2)
    note "item $item"
}
activate_item() {
    sni call "$item" Activate || fail "the item did not answer Activate"
    wait_for 10 find_main || fail "the main window did not come back after the item's activation"
    wait_for 10 no_item || fail "the item is still registered after the window came back"
    note "window $main shown again; item gone"
}
minimise_to_item() {
    xdotool windowminimize "$main" || fail "xdotool could not minimise the main window"
    wait_for 10 is_hidden "$main" || fail "the main window is still shown after minimising"
    wait_for_item "$1"
}

# --- 1. straight into the tray --------------------------------------------------------------------
step "korvane --minimized registers an item and shows no window"
QT_QPA_PLATFORM=xcb "$program" --minimized --folder "$work/folder" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
wait_for_item 1
for _ in $(seq 1 25); do
    [ -z "$(shown_windows)" ] || fail "a window of the program is shown: $(shown_windows)"
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
    sleep 0.2
done
shot 01-in-tray.png
title=$(sni get "$item" Title) tip=$(sni get "$item" ToolTip) is_menu=$(sni get "$item" ItemIsMenu)
menu=$(sni get "$item" Menu)
note "title \"$title\", tooltip \"$tip\", ItemIsMenu $is_menu, Menu $menu"
[ "$title" = Korvane ] || fail "the item's title is \"$title\", not \"Korvane\""
[ "$tip" = Korvane ] || fail "the item's tooltip is \"$tip\", not \"Korvane\""
[ "$is_menu" = 0 ] || fail "the item says a click opens a menu (ItemIsMenu $is_menu)"
[ "$menu" != /MenuBar ] || fail "the item offers a menu at $menu"
first_icon=$(sni icon "$item") || fail "the item's icon could not be read"

step "the context menu request and the middle click do nothing"
sni call "$item" ContextMenu || fail "the item did not answer ContextMenu"
sni call "$item" SecondaryActivate || fail "the item did not answer SecondaryActivate"
sleep 1
[ -z "$(shown_windows)" ] || fail "a window appeared after a right or middle click: $(shown_windows)"
item_is_registered 1 || fail "the item went away after a right or middle click"

# --- 2. the item's activation restores ------------------------------------------------------------
step "activating the item brings the window back"
activate_item
active_is_main() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ]; }
wait_for 5 active_is_main || fail "the restored window is not the active one"
shot 02-restored.png

# --- 3. minimise again, activate again ------------------------------------------------------------
step "minimising hides the window into a new item; a second activation restores it"
minimise_to_item 2
[ "$(sni icon "$item")" = "$first_icon" ] || fail "the new item does not show the window's icon"
activate_item
wait_for 5 active_is_main || fail "the window restored a second time is not the active one"
shot 03-restored-again.png

# --- 4. the attention effect through the item -----------------------------------------------------
step "scan started with Enter, window minimised while the page loads"
activate "$main"
press Return
wait_for 10 requests_reach start 1 || fail "pressing Enter in the main window started no scan"
minimise_to_item 3
requests_reach done 1 && fail "the page was fetched before the window got to the tray"
before=$(grep -c '^newicon ' "$work/sni.log")

step "the item's icon changes frame by frame"
wait_for 15 requests_reach done 1 || fail "the page was never fetched to the end"
# The readings come from one process, so that all of them fall inside the effect's 8 seconds.
sni icons "$item" 12 0.23 >"$work/icons.txt" || fail "the item's icon could not be read"
distinct=$(sort -u "$work/icons.txt" | wc -l)
note "$distinct different icons in 12 readings of the item during the effect"
[ "$distinct" -ge 3 ] || fail "the item's icon did not animate (only $distinct different icons)"
is_hidden "$main" || fail "the main window came out of the tray during the effect"

step "one icon update per frame, and a still icon afterwards"
# 40 frames in 8 seconds; wait them out with a margin, then count the updates the bus carried.
sleep 7
last=$(sni icon "$item")
sleep 1
[ "$(sni icon "$item")" = "$last" ] || fail "the item's icon still changes after the effect"
[ "$last" != "$first_icon" ] || fail "the effect ended on the window's own icon, not on its first frame"
updates=$(($(grep -c '^newicon ' "$work/sni.log") - before))
span=$(grep '^newicon ' "$work/sni.log" | tail -n "$updates" |
    awk 'NR == 1 { first = $3 } { last = $3 } END { printf "%.2f", last - first }')
note "$updates icon updates on the bus over ${span} s"
echo "$updates icon updates over ${span} s" >"$shots/icon-updates.txt"
[ "$updates" = 40 ] || fail "the effect sent $updates icon updates, not one for each of its 40 frames"

# --- 5. closing ------------------------------------------------------------------------------------
step "restore, close, nothing left behind"
activate_item
activate "$main"
press alt+F4
wait_for 15 sh -c "! kill -0 $program_pid 2>/dev/null" || fail "the program is still running after closing"
wait "$program_pid"
status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"
no_item || fail "an item is left with the watcher after the program ended: $(sni items)"
[ "$(registered)" = "$(unregistered)" ] ||
    fail "$(registered) items registered but only $(unregistered) went away"
cp "$work/program.log" "$shots/program.log" 2>/dev/null

echo "desktop scenario passed; screenshots in $shots"
