#!/usr/bin/env bash
# SIGTERM, SIGHUP and SIGINT (a logout, `kill`, Ctrl+C) quit through the firmware's shut-down: the settings are
# written again and the exit code is 0.
set -u
program="$1"
source "$(dirname "$0")/program_support.sh"
own_display
command -v xwininfo >/dev/null || fail "xwininfo is missing (x11-utils)"

for signal in TERM HUP INT; do
  home="$scratch/$signal"
  mkdir -p "$(settings_folder "$home")"
  echo '<SimTamboroSettings />' >"$(settings_file "$home")"
  before=$(file_identity "$(settings_file "$home")")
  start_program "$home" "$scratch/$signal.txt"
  pid=$last_pid
  # Once started: the program gives its shut-down a few seconds from the signal on, and a start-up
  # that a loaded machine slows down would eat into them; the signal path is what is checked here.
  wait_until 60 shows_window || fail "the program did not show its window"
  kill -"$signal" "$pid"
  wait_for_exit "$pid" 90
  cat "$scratch/$signal.txt"
  [ "$exit_code" = 0 ] || fail "SIG$signal ended the program with $exit_code"
  [ "$(file_identity "$(settings_file "$home")")" != "$before" ] || fail "SIG$signal skipped saving the settings"
done
exit 0
