#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. The exit code is ctest's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAMBORO_BUILD_DIR:-$root/build/test}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAMBORO_SANITIZE=ON -DTAMBORO_BUILD_TESTS=ON -DTAMBORO_BUILD_BENCH=ON
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
# GUI tests need a display; give the whole run one virtual X server, without key repeat (-r): a key
# a test holds down while a busy machine keeps the test off the processor is not sent again.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -r" ctest --output-on-failure -j"$(nproc)" --timeout 300
