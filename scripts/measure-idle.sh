#!/usr/bin/env bash
# Measures what the program costs while nobody plays: its processor time (all threads, from
# /proc/<pid>/stat) over a window of seconds, as a share of one core, started as a new user would
# (empty home, fake driver, virtual display). Then the same while the pattern it opens with plays
# (Space). Each figure is measured `runs` times; the machine may be busy elsewhere, so the minimum
# is the one to compare.
#   scripts/measure-idle.sh [runs=3] [seconds=10]
# TAMBORO_PROGRAM names another build's program (default build/rel/bin/VirtualTamboro).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/measure-common.sh"
runs="${1:-3}"
seconds="${2:-10}"
hz="$(getconf CLK_TCK)"

share() { awk -v t="$1" -v hz="$hz" -v s="$2" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }

measure_window() {
  local before after
  before="$(cpu_ticks)"
  sleep "$seconds"
  after="$(cpu_ticks)"
  share "$((after - before))" "$seconds"
}

idle=()
playing=()
for run in $(seq "$runs"); do
  start_display
  make_home
  start_program
  wait_for_window
  sleep 3  # start-up work settles
  idle+=("$(measure_window)")
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --window "$window" space
  sleep 1
  playing+=("$(measure_window)")
  quit_program
  measure_cleanup
  echo "run $run: idle ${idle[-1]} % of a core, playing ${playing[-1]} %"
done
min() { printf '%s\n' "$@" | sort -g | head -n1; }
echo "Idle (window open, nothing playing): min $(min "${idle[@]}") % of one core over ${seconds} s, runs: ${idle[*]}"
echo "Playing (the pattern it opens with): min $(min "${playing[@]}") % of one core over ${seconds} s, runs: ${playing[*]}"
