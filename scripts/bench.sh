#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAMBORO_BUILD_DIR:-$root/build/bench}"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTAMBORO_BUILD_TESTS=OFF -DTAMBORO_BUILD_APP=OFF -DTAMBORO_BUILD_BENCH=ON
cmake --build "$build" -j"$(nproc)"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  (cd "$build" && "$b" "$@")
done
