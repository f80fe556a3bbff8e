#!/usr/bin/env bash
# Measures the time from starting the program to its panel drawn (the skin painted: the program
# says so when TAMBORO_STARTUP_PROBE is set), as a new user would start it (empty home, fake
# driver, virtual display), and again with the home of that first start (the settings and the
# plug-in catalogue it left). Each `runs` times; the minimum is the one to compare. Beside each
# time, the processor time the program had used by then (all threads), which a busy machine
# disturbs less.
#   scripts/measure-startup.sh [runs=5]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/measure-common.sh"
runs="${1:-5}"

# "<wall ms> <processor ms>" from the probe's line "Panel drawn at <ms>, processor time <ms>".
drawn_ms() {
  local line
  line="$(grep -m1 '^Panel drawn at ' "$scratch/program.log" 2>/dev/null || true)"
  [ -n "$line" ] || return 1
  awk -v s="$start_ms" '{ gsub(",", ""); printf "%.0f %.0f", $4 - s, $7 }' <<<"$line"
}

one_start() {
  start_program TAMBORO_STARTUP_PROBE=1
  wait_until 60 drawn_ms >/dev/null || { echo "The panel was not drawn:" >&2; cat "$scratch/program.log" >&2; return 1; }
  drawn_ms
  quit_program
}

first=()
again=()
first_cpu=()
again_cpu=()
for run in $(seq "$runs"); do
  start_display
  make_home
  read -r wall cpu <<<"$(one_start)"
  first+=("$wall"); first_cpu+=("$cpu")
  make_home keep
  read -r wall cpu <<<"$(one_start)"
  again+=("$wall"); again_cpu+=("$cpu")
  measure_cleanup
  echo "run $run: first start ${first[-1]} ms (processor ${first_cpu[-1]} ms)," \
    "second start ${again[-1]} ms (processor ${again_cpu[-1]} ms)"
done
min() { printf '%s\n' "$@" | sort -g | head -n1; }
echo "Start to drawn panel, new home: min $(min "${first[@]}") ms, runs: ${first[*]}"
echo "  processor time by then: min $(min "${first_cpu[@]}") ms, runs: ${first_cpu[*]}"
echo "Start to drawn panel, second start: min $(min "${again[@]}") ms, runs: ${again[*]}"
echo "  processor time by then: min $(min "${again_cpu[@]}") ms, runs: ${again_cpu[*]}"
