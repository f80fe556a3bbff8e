#!/usr/bin/env bash
# The program as the window system sees it: one window titled "Tamboro Virtual" at (0, 0), sized
# around the 1012 x 750 panel by JUCE's own frame (a border of one pixel, the 17-pixel title bar
# and the menu bar), gone when the program quits.
set -u
program="$1"
source "$(dirname "$0")/program_support.sh"
# A display of its own: other programs' windows (tests running beside this one) carry the same title.
own_display
command -v xwininfo >/dev/null || fail "xwininfo is missing (x11-utils)"

home="$scratch/home"
start_program "$home" "$scratch/out.txt"
pid=$last_pid
wait_until 60 shows_window || fail "no window titled Tamboro Virtual is shown"
info="$(xwininfo -id "$(shown_window_id)")"
echo "$info"
geometry="$(echo "$info" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')"
read -r x y width height <<<"$geometry"
[ "$x $y" = "0 0" ] || fail "the window is at $x, $y"
[ "$width" = 1014 ] || fail "the window is $width pixels wide, not 1012 + 2"
# Title bar 17, menu bar 24 (JUCE's default height), the panel 750, the border 2.
[ "$height" = 793 ] || fail "the window is $height pixels high, not 750 + 17 + 24 + 2"

kill -TERM "$pid"
wait_for_exit "$pid" 90
cat "$scratch/out.txt"
[ "$exit_code" = 0 ] || fail "the program ended with $exit_code"
has_window && fail "the window outlived the program"
exit 0
