#!/usr/bin/env bash
# Installs what is missing, builds Tamboro Virtual (Release) and starts it.
#   scripts/run.sh            start on the current display
#   scripts/run.sh --xvfb     start inside a virtual X display (no screen needed)
# Extra arguments after the flags go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAMBORO_BUILD_DIR:-$root/build/release}"

use_xvfb=0
if [ "${1:-}" = "--xvfb" ]; then
  use_xvfb=1
  shift
fi

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMBORO_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target VirtualTamboro

program="$build/bin/VirtualTamboro"
if [ "$use_xvfb" -eq 1 ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: set DISPLAY, or run 'scripts/run.sh --xvfb' to start in a virtual display." >&2
  exit 1
fi
exec "$program" "$@"
