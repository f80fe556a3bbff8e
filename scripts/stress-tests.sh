#!/usr/bin/env bash
# Runs a set of tests many times while every core of the machine is kept busy, to find the tests
# whose verdict depends on timing, and prints each test that failed in any run with its output.
# Run it before landing a change to threads, timers, the engine or a test that waits; CI does not.
#
# The default set is the test cases that start a thread, a timer, the engine's driver or the
# program and wait on it: a case whose own body, or whose fixture or a test helper class it uses,
# names one of TAMBORO_THREAD_WORDS (cmake/TamboroHelpers.cmake: std::thread, std::async, fork,
# the real timer service, the firmware's Init, the watchers, the fake driver, the disk writer,
# the program's runs). scripts/thread_tests.py picks them; a case that only constructs the engine
# or the firmware and drives it on the test thread cannot race and is left out. The same words
# label whole test folders `threads` (-L threads runs those, every case of them).
# See the default set with: scripts/thread_tests.py build/test --list
#
# Usage: scripts/stress-tests.sh [options]
#   -n N       repetitions of each test (default 20); a test stops repeating at its first failure
#   -p N       repetitions of the tests that start the program itself (the acceptance tests and the
#              program's scripts, a minute or two each), when fewer than -n: with the default set
#              only. Everything runs N times first, then the other tests the remaining times.
#   -R REGEX   the tests whose names match (ctest -R), instead of the label
#   -L LABEL   the tests with this label (e.g. threads), instead of the default set
#   -E REGEX   leave out the tests whose names match (ctest -E)
#   -b DIR     the build folder (default build/test; configured and built as scripts/test.sh does
#              when it has no tests yet)
#   -j N       tests run side by side (default: the number of cores)
#   -l N       busy workers that load the machine (default: the number of cores; 0: no load)
#
# The load is Debian's stress-ng (installed by scripts/setup.sh), else busy shell loops; it ends
# with the script, however the script ends. The sanitizers' options are scripts/test.sh's.
# The exit code is 0 when every run of every test passed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

repetitions=20
program_repetitions=""
regex=""
label=""
exclude=""
build="$root/build/test"
jobs="$(nproc)"
load="$(nproc)"

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

while getopts "n:p:R:L:E:b:j:l:h" option; do
  case "$option" in
    n) repetitions="$OPTARG" ;;
    p) program_repetitions="$OPTARG" ;;
    R) regex="$OPTARG" ;;
    L) label="$OPTARG" ;;
    E) exclude="$OPTARG" ;;
    b) build="$(realpath -m "$OPTARG")" ;;
    j) jobs="$OPTARG" ;;
    l) load="$OPTARG" ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAMBORO_SANITIZE=ON -DTAMBORO_BUILD_TESTS=ON -DTAMBORO_BUILD_BENCH=ON
  cmake --build "$build" -j"$(nproc)"
fi

if [ -n "$program_repetitions" ] && [ -n "$regex$label" ]; then
  echo "-p goes with the default set only." >&2
  exit 2
fi
if [ -n "$program_repetitions" ] && [ "$program_repetitions" -ge "$repetitions" ]; then
  program_repetitions=""
fi

select=()
if [ -n "$regex" ]; then
  select+=(-R "$regex")
elif [ -n "$label" ]; then
  select+=(-L "$label")
else
  numbers="$(python3 "$root/scripts/thread_tests.py" "$build")"
  if [ -z "$numbers" ]; then
    echo "No test case of $build starts a thread (scripts/thread_tests.py)." >&2
    exit 2
  fi
  select+=(-I "$numbers")
fi
[ -n "$exclude" ] && select+=(-E "$exclude")
# With -p: the second round, the tests that do not start the program.
others=()
if [ -n "$program_repetitions" ]; then
  others+=(-I "$(python3 "$root/scripts/thread_tests.py" "$build" --no-program)")
  [ -n "$exclude" ] && others+=(-E "$exclude")
fi

count="$(cd "$build" && ctest -N "${select[@]}" | sed -n 's/^Total Tests: //p')"
if [ "${count:-0}" -eq 0 ]; then
  echo "No test matches ${select[*]} in $build." >&2
  exit 2
fi

# --- The load ---------------------------------------------------------------------------------
workers=()
stop_load() {
  for pid in "${workers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${workers[@]}"; do wait "$pid" 2>/dev/null || true; done
  workers=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

if [ "$load" -gt 0 ]; then
  if command -v stress-ng >/dev/null; then
    stress-ng --cpu "$load" --quiet &
    workers+=($!)
  else
    for ((i = 0; i < load; i++)); do
      bash -c 'while :; do :; done' &
      workers+=($!)
    done
  fi
  # Should the script itself be killed outright (no trap runs), the load still ends soon after.
  (
    while kill -0 $$ 2>/dev/null; do sleep 5; done
    kill "${workers[@]}" 2>/dev/null
  ) &
  workers+=($!)
fi

# --- The runs ---------------------------------------------------------------------------------
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
log="$build/Testing/stress-tests.log"
failed="$build/Testing/stress-tests-failed.txt"
mkdir -p "$(dirname "$log")"
: >"$log"
: >"$failed"
what="${select[*]}"
[ -z "$regex$label" ] && what="the cases that start threads"
if [ -n "$program_repetitions" ]; then
  echo "Running $count tests ($what), $jobs at a time, with $load busy workers: those that start the" \
    "program $program_repetitions times each, the others $repetitions times."
else
  echo "Running $count tests ${repetitions} times each ($what), $jobs at a time, with $load busy workers."
fi
started=$SECONDS

# One round: the tests chosen by the arguments, each repeated on its own until it fails once or has
# passed every time, so that the slow ones (the program's) do not hold the others back between
# rounds. The program's tests run side by side: each shows the program on an X server of its own;
# only the panel tests, which click on the shared display, run alone.
# The console shows one line per test; the log keeps everything, and the failed tests' names go to
# $failed.
result=0
round() {
  local times="$1"
  shift
  set +e
  (cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24 -r" \
    ctest "$@" --repeat "until-fail:$times" -j"$jobs" --output-on-failure --timeout 300) 2>&1 |
    tee -a "$log" | grep --line-buffered -E '^ *([0-9]+/[0-9]+ )?Test +#'
  local code=${PIPESTATUS[0]}
  set -e
  if [ "$code" -ne 0 ]; then
    result=1
    local last="$build/Testing/Temporary/LastTestsFailed.log"
    [ -s "$last" ] && cut -d: -f2- "$last" >>"$failed"
  fi
  return 0
}
if [ -n "$program_repetitions" ]; then
  round "$program_repetitions" "${select[@]}"
  round $((repetitions - program_repetitions)) "${others[@]}"
else
  round "$repetitions" "${select[@]}"
fi
stop_load
minutes=$(((SECONDS - started) / 60))
seconds=$(((SECONDS - started) % 60))

# A test's block in ctest's output: its result line, then (when it failed) what it printed.
if [ "$result" -eq 0 ]; then
  if [ -n "$program_repetitions" ]; then
    echo "All $count tests passed under load, those that start the program $program_repetitions runs" \
      "each, the others $repetitions (${minutes} min ${seconds} s)."
  else
    echo "All $count tests passed $repetitions runs each under load (${minutes} min ${seconds} s)."
  fi
  exit 0
fi
echo
echo "Failed under load (${minutes} min ${seconds} s; the whole output is in $log):"
if [ -s "$failed" ]; then
  sort -u "$failed" | while read -r name; do
    echo
    echo "=== $name"
    awk -v name="$name" '
      /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / { inside = index($0, ": " name " ") > 0 && $0 !~ / Passed +[0-9.]+ sec$/ }
      /^ +Start +[0-9]+: |^[0-9]+% tests passed/ { inside = 0 }
      inside { print }
    ' "$log"
  done
else
  tail -n 50 "$log"
fi
exit 1
