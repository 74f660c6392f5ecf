#!/usr/bin/env bash
# Builds the Release benchmarks and runs them; extra arguments go to the benchmark program.
#   ./scripts/bench.sh [benchmark options]   the component benchmarks (Google Benchmark)
#   ./scripts/bench.sh speed [--runs N] [--start-up]   the start-up of a run on a small capture, then fix, check and
#                                            demux runs of the program against a plain copy and ffmpeg
#   ./scripts/bench.sh speed --damaged [--runs N]   runs on recordings spoiled by dropouts (zeros, random bytes,
#                                            a zeroed tail) against their clean originals
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DTEVARO_BUILD_TESTS=OFF -DTEVARO_BUILD_BENCH=ON >/dev/null
if [ "${1:-}" = speed ]; then
  shift
  cmake --build "$root/build/bench" --target tevaro_disk_speed -j "$(nproc)"
  exec "$root/build/bench/bench/tevaro_disk_speed" "$@"
fi
cmake --build "$root/build/bench" --target tevaro_bench -j "$(nproc)"
exec "$root/build/bench/bench/tevaro_bench" "$@"
