#!/usr/bin/env bash
# Starts the program with a fresh home folder, lets it quit by itself, and checks that it went
# cleanly: exit code 0, the user's pack and settings file made, nothing reported as failing, and
# start-up output of its own rather than the sound libraries'.
set -u
program="$1"
source "$(dirname "$0")/program_support.sh"
own_display
home="$scratch/home"
mkdir -p "$home"
out="$scratch/output.txt"

run=(env HOME="$home" TAMBORO_QUIT_AFTER_MS=1500)
timeout 90 "${run[@]}" "$program" >"$out" 2>&1
rc=$?
cat "$out"
if [ $rc -ne 0 ]; then
  echo "program exited with $rc"
  exit 1
fi
docs="$home/Documents/Morvane/Virtual Tamboro"
for f in "$docs/data/.fsid.xml" "$docs/TamboroSettings.xml"; do
  [ -e "$f" ] || { echo "missing after a run: $f"; exit 1; }
done
if grep -q "could not be started" "$out"; then
  exit 1
fi
# Start-up says what it uses in lines of its own; the sound libraries' probing stays quiet.
grep -q "^Settings file: $docs/TamboroSettings.xml$" "$out" || { echo "no line naming the settings file"; exit 1; }
if grep -Eq "^ALSA lib|jack server|Cannot connect to server" "$out"; then
  echo "the sound libraries printed their probing"
  exit 1
fi
exit 0
