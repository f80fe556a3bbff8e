#!/usr/bin/env bash
# Without a display the program says so on standard error and ends with a non-zero code before
# it starts anything (no crash, nothing written).
set -u
program="$1"
source "$(dirname "$0")/program_support.sh"

check() {
  local what="$1"
  shift
  local home="$scratch/$what"
  mkdir -p "$home"
  env "$@" HOME="$home" timeout 60 "$program" >"$scratch/out.txt" 2>"$scratch/err.txt"
  local rc=$?
  cat "$scratch/out.txt" "$scratch/err.txt"
  [ $rc -ne 0 ] && [ $rc -lt 124 ] || fail "$what: exit code $rc"
  grep -q "^no display: " "$scratch/err.txt" || fail "$what: no message on standard error"
  [ -z "$(ls -A "$home")" ] || fail "$what: something was written before the display check"
}

check unset -u DISPLAY
check unreachable DISPLAY=:65000
exit 0
