#!/usr/bin/env bash
# Real-desktop scenario: a full list (32767 sites) refuses one more with a message, and the file
# stays as it was.
#
# usage: full_list.sh <path-to-korvane> <screenshot-dir>
source "$(dirname "$0")/harness.sh"

desktop_begin
python3 - "$work/folder/sites.ini" <<'PY'
import sys
with open(sys.argv[1], "w", newline="") as out:
    out.write("[URL]\r\nURLCount=32767\r\n")
    for n in range(1, 32768):
        out.write("URL %d=Site %d^http://s%d.example/!x\r\n" % (n, n, n))
PY
sites_before=$(md5sum <"$work/folder/sites.ini")
start_program
open_setup

step "add a 32768th site"
# The name box Text1 inside Frame1.
click_control "$setup" $((120 + 120)) $((120 + 720)) 2655 375
type_text "One more"
press Tab
type_text "more.example"
# "&Add" inside Frame1.
click_control "$setup" $((120 + 120)) $((120 + 2760)) 1455 375
wait_for 20 find_window Korvane || fail "no message refused the 32768th site"
message=$found
note "message $message: $(geometry "$message") $(xprop -id "$message" WM_CLASS _NET_WM_WINDOW_TYPE | tr '\n' ' ')"
shot 01-refused.png
press Return
wait_for 10 window_gone "$message" || fail "the message did not close with Enter"
[ "$(md5sum <"$work/folder/sites.ini")" = "$sites_before" ] ||
    fail "the site list file changed (count $(sites_count))"
is_viewable "$setup" || fail "the setup dialog closed"

step "end"
click_control "$setup" $((120 + 3240)) $((5700 + 240)) 1215 375
wait_for 5 window_gone "$setup" || fail "\"&Cancel\" did not close the dialog"
end_program
[ "$(md5sum <"$work/folder/sites.ini")" = "$sites_before" ] || fail "the site list file changed"
echo "desktop scenario passed; screenshots in $shots"
