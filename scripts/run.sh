#!/usr/bin/env bash
# Installs what is missing, builds Tamboro Virtual (Release) and starts it.
#   scripts/run.sh                            start on the current display
#   scripts/run.sh --xvfb                     start inside a virtual X display (no screen needed)
#   scripts/run.sh --xvfb --screenshot FILE   start as a new user would (empty home folder) in a
#                                             virtual display, write a PNG of the window to FILE
#                                             and close the window again
# Extra arguments after the flags go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAMBORO_BUILD_DIR:-$root/build/release}"

use_xvfb=0
screenshot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --xvfb) use_xvfb=1; shift ;;
    --screenshot)
      [ $# -ge 2 ] || { echo "--screenshot needs a file name" >&2; exit 2; }
      screenshot="$2"; shift 2 ;;
    *) break ;;
  esac
done
if [ -n "$screenshot" ] && [ "$use_xvfb" -ne 1 ]; then
  echo "--screenshot works in the virtual display only: add --xvfb" >&2
  exit 2
fi

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMBORO_BUILD_TESTS=OFF
cmake --build "$build" -j"${TAMBORO_BUILD_JOBS:-$(nproc)}" --target VirtualTamboro

program="$build/bin/VirtualTamboro"

# --- The screenshot ---------------------------------------------------------------------------------
# Waits on a condition (a shell command) for up to $1 seconds.
wait_for() {
  local seconds="$1"; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# What the screenshot started; the exit trap ends what is still running.
shot_scratch=""
shot_xvfb=""
shot_program=""
end_screenshot_processes() {
  if [ -n "$shot_program" ]; then kill "$shot_program" 2>/dev/null || true; fi
  if [ -n "$shot_xvfb" ]; then kill "$shot_xvfb" 2>/dev/null || true; fi
  if [ -n "$shot_scratch" ]; then rm -rf "$shot_scratch"; fi
}

shot_failed() {
  echo "$1" >&2
  if [ -s "$shot_scratch/program.log" ]; then
    echo "--- what the program printed:" >&2
    cat "$shot_scratch/program.log" >&2
  fi
  return 1
}

take_screenshot() {
  local out="$1"
  shift
  out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
  shot_scratch="$(mktemp -d)"
  trap end_screenshot_processes EXIT

  # A new user's home: no settings yet, the factory content only.
  local home="$shot_scratch/home"
  local documents="$home/Documents/Morvane/Virtual Tamboro"
  mkdir -p "$home"
  # Without a sound card the program would open on the "no audio device" alert; the fake driver,
  # chosen in the user's engine preferences, renders into a file instead.
  if ! ls /dev/snd/pcmC*p >/dev/null 2>&1; then
    mkdir -p "$documents/.engine"
    printf '<engine_preferences><audio_engine><audio_driver>Fake</audio_driver>%s</audio_engine></engine_preferences>\n' \
      "<fake_driver_output>$shot_scratch/heard.wav</fake_driver_output>" >"$documents/.engine/engine.conf"
  fi

  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$shot_scratch/display" \
    >"$shot_scratch/xvfb.log" 2>&1 &
  shot_xvfb=$!
  wait_for 20 test -s "$shot_scratch/display" || shot_failed "The virtual display did not start." || return 1
  export DISPLAY=":$(head -n1 "$shot_scratch/display")"

  env -i HOME="$home" DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$home/.config" LANG=C.UTF-8 PATH="$PATH" \
    "$program" "$@" >"$shot_scratch/program.log" 2>&1 &
  shot_program=$!

  local window=""
  find_window() {
    window="$(xdotool search --onlyvisible --name '^Tamboro Virtual$' 2>/dev/null | head -n1)"
    [ -n "$window" ] || ! kill -0 "$shot_program" 2>/dev/null
  }
  wait_for 60 find_window || shot_failed "The window did not appear within 60 s." || return 1
  [ -n "$window" ] || shot_failed "The program ended before its window appeared." || return 1

  # Drawn: the skin is painted (its "TAMBORO" name at the bottom left shows) and three captures half
  # a second apart are equal (the LCD's beat counter runs, so only the panel below it is compared).
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local border=$(((WIDTH - 1012) / 2)) previous="" current="" steady=0
  drawn() {
    local name
    name="$(import -window "$window" -crop "110x30+$((border + 15))+$((HEIGHT - border - 60))" \
      -format '%[fx:maxima]' info: 2>/dev/null || echo 0)"
    current="$(import -window "$window" -crop "${WIDTH}x400+0+340" rgb:- 2>/dev/null | md5sum)"
    if [ "$current" = "$previous" ]; then steady=$((steady + 1)); else steady=0; fi
    previous="$current"
    [ "$steady" -ge 2 ] && awk -v c="$name" 'BEGIN { exit !(c > 0.5) }' && return 0
    sleep 0.5
    return 1
  }
  wait_for 90 drawn || shot_failed "The panel was not drawn within 90 s." || return 1

  local others
  others="$(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx "$window" || true)"
  if [ -n "$others" ]; then
    for w in $others; do echo "Another window is open: $(xdotool getwindowname "$w" 2>/dev/null)" >&2; done
    shot_failed "An alert or dialog is open over the panel." || return 1
  fi

  import -window "$window" -strip "png:$out"
  echo "Wrote $out"

  # Quit as a user does: the close button at the right of the title bar the window draws itself
  # (17 pixels high, the button 1.2 times as wide).
  xdotool mousemove "$((X + WIDTH - border - 10))" "$((Y + border + 8))" click 1
  program_ended() { ! kill -0 "$shot_program" 2>/dev/null; }
  wait_for 30 program_ended || shot_failed "The program did not quit within 30 s of the close button." || return 1
  local status=0
  wait "$shot_program" || status=$?
  shot_program=""
  [ "$status" -eq 0 ] || shot_failed "The program quit with exit code $status." || return 1
}

if [ -n "$screenshot" ]; then
  take_screenshot "$screenshot" "$@"
  exit 0
fi

if [ "$use_xvfb" -eq 1 ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: set DISPLAY, or run 'scripts/run.sh --xvfb' to start in a virtual display." >&2
  exit 1
fi
exec "$program" "$@"
