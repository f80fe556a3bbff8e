# Shared by the measuring scripts: starts the program as a new user would (an empty home folder, the
# fake audio driver writing into a file, a virtual display of its own) and ends it again.
# Source it; set `program` first (default: the Release build's program).
root="${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
program="${TAMBORO_PROGRAM:-${program:-$root/build/rel/bin/VirtualTamboro}}"

scratch=""
xvfb_pid=""
program_pid=""
window=""

measure_cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
  program_pid=""; xvfb_pid=""; scratch=""
}
trap measure_cleanup EXIT

# Waits on a condition (a shell command) for up to $1 seconds.
wait_until() {
  local seconds="$1"; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

start_display() {
  scratch="$(mktemp -d)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_until 20 test -s "$scratch/display" || { echo "The virtual display did not start." >&2; return 1; }
  export DISPLAY=":$(head -n1 "$scratch/display")"
}

# A new user's home with the fake driver chosen ($1: keep the home of an earlier start when "keep").
make_home() {
  home="$scratch/home"
  if [ "${1:-}" != keep ]; then rm -rf "$home"; fi
  local documents="$home/Documents/Morvane/Virtual Tamboro"
  mkdir -p "$documents/.engine"
  printf '<engine_preferences><audio_engine><audio_driver>Fake</audio_driver>%s</audio_engine></engine_preferences>\n' \
    "<fake_driver_output>$scratch/heard.wav</fake_driver_output>" >"$documents/.engine/engine.conf"
}

# Starts the program; extra NAME=VALUE arguments go into its environment. Sets start_ms.
start_program() {
  start_ms="$(date +%s%3N)"
  env -i HOME="$home" DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$home/.config" LANG=C.UTF-8 PATH="$PATH" "$@" \
    "$program" >"$scratch/program.log" 2>&1 &
  program_pid=$!
}

find_window() {
  window="$(xdotool search --onlyvisible --name '^Tamboro Virtual$' 2>/dev/null | head -n1)"
  [ -n "$window" ] || ! kill -0 "$program_pid" 2>/dev/null
}

wait_for_window() {
  wait_until 60 find_window || { echo "The window did not appear." >&2; return 1; }
  [ -n "$window" ] || { echo "The program ended early:" >&2; cat "$scratch/program.log" >&2; return 1; }
}

# The processor time the program has used, in clock ticks (user + system, all threads).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$program_pid/stat"; }

# Ends the program as the window's close button does and waits for it.
quit_program() {
  [ -n "$program_pid" ] || return 0
  kill -TERM "$program_pid" 2>/dev/null || true
  local end=$((SECONDS + 30))
  while kill -0 "$program_pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
  kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
}
