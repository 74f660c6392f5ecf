#!/usr/bin/env bash
# Installs what is missing, builds the Release program and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTEVARO_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target tevaro -j "$(nproc)"
exec "$root/build/release/src/app/tevaro" "$@"
