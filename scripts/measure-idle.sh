#!/usr/bin/env bash
# Measures what the program costs while nobody plays: its processor time (all threads, from
# /proc/<pid>/stat) over a window of seconds, as a share of one core, started as a new user would
# (empty home, fake driver, virtual display). Then the same while the pattern it opens with plays
# (Space). Each figure is measured `runs` times; the machine may be busy elsewhere, so the minimum
# is the one to compare. The wake-ups of each thread (its voluntary context switches, from
# /proc/<pid>/task/*/status) are printed per second for the last run: they do not depend on the load.
#   scripts/measure-idle.sh [runs=3] [seconds=10]
# TAMBORO_PROGRAM names another build's program (default build/rel/bin/VirtualTamboro).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/measure-common.sh"
runs="${1:-3}"
seconds="${2:-10}"
hz="$(getconf CLK_TCK)"

share() { awk -v t="$1" -v hz="$hz" -v s="$2" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }

# "tid name switches" for every thread of the program.
thread_switches() {
  local task
  for task in /proc/"$program_pid"/task/*; do
    awk -v tid="${task##*/}" '/^Name:/ { name = $2 } /^voluntary_ctxt_switches:/ { n = $2 }
      END { print tid, name, n }' "$task/status" 2>/dev/null || true
  done
}

# The wake-ups per second of each thread between two thread_switches listings ($1, $2).
wakeups() {
  awk -v s="$seconds" 'NR == FNR { before[$1] = $3; next }
    ($1 in before) { printf "  %-16s %8.1f /s\n", $2 " " $1, ($3 - before[$1]) / s }' \
    <(printf '%s\n' "$1") <(printf '%s\n' "$2") | sort -k3 -g -r
}

measure_window() {
  local before after switches
  switches="$(thread_switches)"
  before="$(cpu_ticks)"
  sleep "$seconds"
  after="$(cpu_ticks)"
  last_wakeups="$(wakeups "$switches" "$(thread_switches)")"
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
  measure_window >"$scratch/share"
  idle+=("$(cat "$scratch/share")")
  idle_wakeups="$last_wakeups"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --window "$window" space
  sleep 1
  measure_window >"$scratch/share"
  playing+=("$(cat "$scratch/share")")
  playing_wakeups="$last_wakeups"
  quit_program
  measure_cleanup
  echo "run $run: idle ${idle[-1]} % of a core, playing ${playing[-1]} %"
done
min() { printf '%s\n' "$@" | sort -g | head -n1; }
echo "Idle (window open, nothing playing): min $(min "${idle[@]}") % of one core over ${seconds} s, runs: ${idle[*]}"
echo "Playing (the pattern it opens with): min $(min "${playing[@]}") % of one core over ${seconds} s, runs: ${playing[*]}"
echo "Wake-ups per thread of the last run, idle:"
echo "$idle_wakeups"
echo "Wake-ups per thread of the last run, playing:"
echo "$playing_wakeups"
