#!/usr/bin/env bash
# Measures pad to sound: from a pad's key event (and a mouse press on a pad) reaching the window to
# the note's first sample in the fake driver's output, by the program's own probe
# (TAMBORO_LATENCY_PROBE): the panel marks the press, the driver finds the note's first sample in
# the block it is handed and says when. Started as a new user would (empty home, fake driver,
# virtual display), with the engine preferences asking for `frames`-frame blocks (the engine's own
# default is 512); the 13 pad keys and `clicks` mouse presses, spaced so that each sound has faded
# before the next press. The driver's line says how many blocks came late: on a busy machine the
# render thread wakes late now and then, and the worst presses are those.
#   scripts/measure-latency.sh [rounds=2] [clicks=6] [frames=256]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/measure-common.sh"
rounds="${1:-2}"
clicks="${2:-6}"
frames="${3:-256}"
gap=1.2

start_display
make_home
sed -i "s|</audio_driver>|</audio_driver><buffer_size>$frames</buffer_size>|" \
  "$home/Documents/Morvane/Virtual Tamboro/.engine/engine.conf"
start_program TAMBORO_LATENCY_PROBE=1
wait_for_window
sleep 3
xdotool windowfocus --sync "$window" 2>/dev/null || true
for round in $(seq "$rounds"); do
  for key in a w s e d f t g y h u j k; do
    xdotool keydown --window "$window" "$key"
    sleep 0.1
    xdotool keyup --window "$window" "$key"
    sleep "$gap"
  done
done
# The lower pads' centres in the panel (pads 0, 2, 4), inside the window's frame.
eval "$(xdotool getwindowgeometry --shell "$window")"
border=$(((WIDTH - 1012) / 2))
top=$((HEIGHT - 750 - border))
for n in $(seq "$clicks"); do
  x=$((X + border + 276 + 100 * (n % 3)))
  y=$((Y + top + 610))
  xdotool mousemove "$x" "$y" mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep "$gap"
done
quit_program
grep '^Fake driver: .* late' "$scratch/program.log" | tail -n1 || true
grep '^Pad latency' "$scratch/program.log" || { echo "No measure: the probe saw no note." >&2; cat "$scratch/program.log" >&2; exit 1; }
