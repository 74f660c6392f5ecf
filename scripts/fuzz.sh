#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, in
# build/fuzz) and fuzzes each of them for SECONDS (default 60), as many at a time as there are processors.
# Each begins with the inputs it found before (build/fuzz/corpus/<target>), the seeds made at build time and the
# regression inputs of tests/fuzz/<target>, so a fault found once is found again at once while it is there.
# An input that makes a target fail is kept in build/fuzz/crashes/<target>/; the script then says which and
# ends with 1. Mend the unit, then put the input into tests/fuzz/<target>/, which the test suite replays.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]    (targets: packet_reader, sections, pes, ...; all without)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
case "$seconds" in
  ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number, not \"$seconds\"" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh"

build="$root/build/fuzz"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Unoptimised: the fuzz build then takes half the time, which is what a CI run can spare; the targets run at
# about 40 % of their optimised speed.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS="-O0 -g1" \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTEVARO_FUZZ=ON -DTEVARO_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target tevaro_fuzzers -j "$(nproc)"

# One program holds every target and runs the one its name names: a link fuzz_<target> to it for each.
targets=$("$build/fuzz/tevaro_fuzz")
for name in $targets; do
  ln -sf tevaro_fuzz "$build/fuzz/fuzz_$name"
done
[ $# -gt 0 ] || set -- $targets

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/logs"
fuzz_one() {
  local name=$1 program="$build/fuzz/fuzz_$1"
  if [ ! -x "$program" ]; then
    echo "fuzz: no target \"$name\"" >"$build/logs/$name.log"
    return 1
  fi
  local corpus="$build/corpus/$name" crashes="$build/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  local inputs=("$corpus")
  [ -d "$build/fuzz/seeds/$name" ] && inputs+=("$build/fuzz/seeds/$name")
  [ -d "$root/tests/fuzz/$name" ] && inputs+=("$root/tests/fuzz/$name")
  # A fixed time, a time-out of 10 s an input (a hang is a fault too) and the memory a run may take.
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "${inputs[@]}" >"$build/logs/$name.log" 2>&1
}
export -f fuzz_one
export build root seconds

failed=()
for name in "$@"; do
  echo "$name"
done | xargs -P "$(nproc)" -I{} bash -c 'if fuzz_one "$1"; then echo "fuzz: $1 passed"; else echo "fuzz: $1 FAILED"; fi' _ {} \
  | tee "$build/logs/summary.txt"
for name in "$@"; do
  if ! grep -qx "fuzz: $name passed" "$build/logs/summary.txt"; then
    failed+=("$name")
    echo "---- $name: $build/logs/$name.log" >&2
    grep -E 'ERROR|SUMMARY|fuzz target:|Test unit written|no target' "$build/logs/$name.log" | head -20 >&2 || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: every target ran ${seconds} s without a fault"
