# Shared by the program's start-up tests: run the program with its own home folder, wait for
# conditions (never for fixed times), and look at what it left.
# The caller sets: program (the executable).

# own_display: the program's windows go to a virtual X server of this script's own, never to the
# display the test run shares (where the panel tests send their clicks and keys): these tests then
# need no turn on the X input lock. Xvfb picks a free display number itself (-displayfd) and is
# ended with the script.
# -noreset: an X server resets itself when its last client goes, and drops every connection still
# being set up. The window probes below come and go many times a second; a started program whose
# display check was connecting as one of them left was refused ("no display: cannot open the X
# display"), and on a loaded machine that happened now and then.
own_display() {
  local number="$scratch/display-number"
  : >"$number"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number" >/dev/null 2>&1 &
  display_server=$!
  wait_until 30 grep -q '^[0-9]' "$number" || fail "no virtual X server (Xvfb) could be started"
  export DISPLAY=":$(head -n 1 "$number")"
}

# The window system's own libraries keep memory until exit; only our leaks matter elsewhere.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

scratch="$(mktemp -d)"
started=()
declare -A outputs  # each started program's output file, by its process id
display_server=""
cleanup() {
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  if [ -n "$display_server" ]; then
    kill -TERM "$display_server" 2>/dev/null
    wait "$display_server" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# fail <reason>: says why and ends the script; first tells what each program it started said so
# far and, of each one still running, where its threads stand (a start-up that hangs shows where).
fail() {
  echo "FAILED: $*"
  local pid
  for pid in "${started[@]}"; do
    echo "--- program $pid: its output so far (${outputs[$pid]}) ---"
    cat "${outputs[$pid]}" 2>/dev/null
    if has_exited "$pid"; then
      wait "$pid" 2>/dev/null
      local code=$?
      [ "$code" = 127 ] || echo "--- program $pid ended with exit code $code ---"
      continue
    fi
    echo "--- program $pid is still running: its threads ---"
    if command -v gdb >/dev/null; then
      timeout 120 gdb -p "$pid" -batch -nx -ex "thread apply all bt" </dev/null 2>&1 | grep -v '^\[New LWP'
    else
      local task
      for task in /proc/"$pid"/task/*; do
        echo "thread ${task##*/} $(cat "$task/comm") waits in $(cat "$task/wchan"):"
        cat "$task/stack" 2>/dev/null
      done
    fi
  done
  if [ -n "$display_server" ]; then
    echo "--- the windows of the program's name on $DISPLAY ---"
    local id
    for id in $(window_ids); do xwininfo -id "$id" | grep -E 'Window id|Map State'; done
  fi
  echo "FAILED: $*"
  exit 1
}

settings_folder() { echo "$1/Documents/Morvane/Virtual Tamboro"; }
settings_file() { echo "$(settings_folder "$1")/TamboroSettings.xml"; }

# start_program <home> <output file> [VAR=value...]: starts it in the background; sets $last_pid.
start_program() {
  local home="$1" out="$2"
  shift 2
  mkdir -p "$home"
  env HOME="$home" "$@" "$program" >"$out" 2>&1 &
  last_pid=$!
  started+=("$last_pid")
  outputs[$last_pid]="$out"
}

# wait_until <seconds> <command...>: true once the command succeeds, false after the time-out.
# The time-out is on the clock: on a loaded machine a probe (xwininfo, say) can take longer than the
# pause between two tries, and a count of tries would wait many times longer than asked.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  while :; do
    "$@" && return 0
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# The program has taken (or been refused) the settings lock: start-up reached the settings.
has_started() { [ -e "$(settings_folder "$1")/.TamboroSettings.xml.lock" ] && grep -q "^Settings file: " "$2"; }

# No process holds the settings' instance lock of the home (one that ended may leave a child that
# is only about to close its copy of the lock).
lock_is_free() { flock --nonblock "$(settings_folder "$1")/.TamboroSettings.xml.lock" true; }

# The program's main window on this script's display, found by its own name: an alert (no audio
# device, say) carries the program's name as its class. It exists at JUCE's default size before it
# is sized and shown: the one shown counts.
# The framework keeps windows of that name that are never shown, listed before or after the shown
# one: each is looked at.
window_ids() { xwininfo -root -tree | grep -F '"Tamboro Virtual": (' | awk '{ print $1 }'; }
has_window() { [ -n "$(window_ids)" ]; }
shown_window_id() {
  local id
  for id in $(window_ids); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$id"; return 0; }
  done
  return 1
}
shows_window() { [ -n "$(shown_window_id)" ]; }

has_exited() { [ ! -e "/proc/$1" ] || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }

# wait_for_exit <pid> <seconds>: sets $exit_code to the program's exit code, or "timeout".
wait_for_exit() {
  if ! wait_until "$2" has_exited "$1"; then
    exit_code=timeout
    return
  fi
  wait "$1"
  exit_code=$?
}

# Which file stands at a path, "none" when it is missing: an atomic save always makes a new one.
# Its inode number alone is not enough: ext4 hands a freed inode number to the next new file, so
# two saves in a row can leave the first number behind; the change time tells the files apart.
file_identity() { stat -c '%i %z' "$1" 2>/dev/null || echo none; }
