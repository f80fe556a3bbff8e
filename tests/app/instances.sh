#!/usr/bin/env bash
# Instances of the program: side by side with their own settings folders; on one folder the
# second runs, says so once and never writes the settings; a killed instance leaves no lock.
set -u
program="$1"
source "$(dirname "$0")/program_support.sh"
own_display

another="Another Tamboro Virtual is running: this one will not save its settings."

# Two on one home: the first one's settings survive the second.
home="$scratch/shared"
mkdir -p "$(settings_folder "$home")"
echo '<SimTamboroSettings><Kept>first</Kept></SimTamboroSettings>' >"$(settings_file "$home")"
start_program "$home" "$scratch/first.txt"
first=$last_pid
wait_until 60 has_started "$home" "$scratch/first.txt" || fail "the first instance did not start"
before=$(file_identity "$(settings_file "$home")")

start_program "$home" "$scratch/second.txt" TAMBORO_QUIT_AFTER_MS=500
wait_for_exit "$last_pid" 90
cat "$scratch/second.txt"
[ "$exit_code" = 0 ] || fail "the second instance ended with $exit_code"
[ "$(grep -cx "$another" "$scratch/second.txt")" = 1 ] || fail "the second instance did not say once that it will not save"
[ "$(file_identity "$(settings_file "$home")")" = "$before" ] || fail "the second instance wrote the settings"

kill -TERM "$first"
wait_for_exit "$first" 90
cat "$scratch/first.txt"
[ "$exit_code" = 0 ] || fail "the first instance ended with $exit_code"
grep -q "$another" "$scratch/first.txt" && fail "the first instance thinks another one runs"
[ "$(file_identity "$(settings_file "$home")")" != "$before" ] || fail "the first instance did not save its settings"
grep -q "<Kept>first</Kept>" "$(settings_file "$home")" || fail "the first instance's settings were lost"

# Two on their own homes: both save.
start_program "$scratch/a" "$scratch/a.txt"
a=$last_pid
wait_until 60 has_started "$scratch/a" "$scratch/a.txt" || fail "instance a did not start"
start_program "$scratch/b" "$scratch/b.txt" TAMBORO_QUIT_AFTER_MS=500
wait_for_exit "$last_pid" 90
[ "$exit_code" = 0 ] || fail "instance b ended with $exit_code"
[ -f "$(settings_file "$scratch/b")" ] || fail "instance b did not save its settings"
kill -TERM "$a"
wait_for_exit "$a" 90
[ "$exit_code" = 0 ] || fail "instance a ended with $exit_code"
[ -f "$(settings_file "$scratch/a")" ] || fail "instance a did not save its settings"
grep -q "$another" "$scratch/a.txt" "$scratch/b.txt" && fail "instances on their own homes saw each other"

# An instance killed outright leaves no lock: the next start owns the settings.
start_program "$scratch/c" "$scratch/c1.txt"
wait_until 60 has_started "$scratch/c" "$scratch/c1.txt" || fail "instance c did not start"
kill -KILL "$last_pid"
wait_for_exit "$last_pid" 30
wait_until 30 lock_is_free "$scratch/c" || fail "a killed instance left its lock behind"
start_program "$scratch/c" "$scratch/c2.txt" TAMBORO_QUIT_AFTER_MS=500
wait_for_exit "$last_pid" 90
cat "$scratch/c2.txt"
[ "$exit_code" = 0 ] || fail "the start after kill -9 ended with $exit_code"
grep -q "$another" "$scratch/c2.txt" && fail "a killed instance left its lock behind"
[ -f "$(settings_file "$scratch/c")" ] || fail "the start after kill -9 did not save its settings"
exit 0
